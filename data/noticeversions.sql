-- What a notice is, and what the acknowledgement belongs to, apart from the
-- server's numbering, which starts again when the server is restored from a
-- copy or restarted from scratch.
--
-- seq is the cache's own order of arrival: every stored new or changed
-- notice gets the next one, and the notices list reads the open notices in
-- that order, so a notice the server numbered below what the list has read
-- still reaches it. Rows of earlier versions start from their id_update.
--
-- f_stale 1 marks a notice held from before the server's counters went back
-- below the cache's: the server has numbered its notices anew since, so the
-- id of such a row may name another notice now. A notice that arrives under
-- that id replaces it unless it is the very same (id_update and tm).
-- Stale rows do not count for the point the subscription resumes from.
--
-- acked_id_update and acked_tm are the version of the notice that the
-- operator acknowledged: the acknowledgement counts while the row still holds
-- that version, so a changed notice, or another notice under the same id, is
-- to be acknowledged anew. f_acked, the acknowledgement of version 6 by id
-- alone, is read only to carry it over.
--
-- The whole file is also the patch that takes a cache of version 6 to
-- version 7 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

ALTER TABLE notices ADD COLUMN seq INTEGER;
ALTER TABLE notices ADD COLUMN f_stale INTEGER NOT NULL DEFAULT 0;
ALTER TABLE notices ADD COLUMN acked_id_update INTEGER;
ALTER TABLE notices ADD COLUMN acked_tm INTEGER;
UPDATE notices SET seq = coalesce(id_update, 0);
UPDATE notices SET acked_id_update = id_update, acked_tm = tm WHERE f_acked <> 0;
-- The load pages through the open notices in (seq, id) order.
DROP INDEX IF EXISTS notices_open;
CREATE INDEX IF NOT EXISTS notices_open_seq ON notices (f_closed, seq, id);
