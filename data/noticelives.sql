-- One server id may name notices of several server lives: a server restored
-- from a copy or restarted from scratch hands its ids out again, and the
-- notice a row holds must not be replaced by another one under its id (an
-- alarm not yet acknowledged would vanish, an acknowledged one would come
-- back). So a row is the cache's own, under local_id, and id is the server's
-- id of the notice. Of the rows sharing an id at most one is not stale: the
-- notice of the server's present life. A row of another life keeps what the
-- operator did with it, and takes the server's notice again when the server
-- sends that very notice (same channel, time and texts).
--
-- The rows of the earlier table keep their id as local_id. f_acked, the
-- acknowledgement by id alone of version 6, was carried over into
-- acked_id_update and acked_tm by version 7 and is no longer kept.
--
-- The whole file is also the patch that takes a cache of version 7 to
-- version 8 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

CREATE TABLE notices_by_row (
  local_id INTEGER PRIMARY KEY AUTOINCREMENT,
  id INTEGER NOT NULL,
  id_user INTEGER,
  channel TEXT,
  channel_tag INTEGER,
  tm INTEGER,
  type INTEGER,
  title TEXT,
  message TEXT,
  sender_data TEXT,
  receiver_data TEXT,
  ttl INTEGER,
  tm_removed INTEGER,
  id_update INTEGER,
  uid INTEGER,
  f_closed INTEGER NOT NULL DEFAULT 0,
  seq INTEGER,
  f_stale INTEGER NOT NULL DEFAULT 0,
  acked_id_update INTEGER,
  acked_tm INTEGER
);
INSERT INTO notices_by_row (local_id, id, id_user, channel, channel_tag, tm, type, title, message, sender_data,
  receiver_data, ttl, tm_removed, id_update, uid, f_closed, seq, f_stale, acked_id_update, acked_tm)
  SELECT id, id, id_user, channel, channel_tag, tm, type, title, message, sender_data, receiver_data, ttl,
  tm_removed, id_update, uid, f_closed, seq, f_stale, acked_id_update, acked_tm FROM notices;
DROP TABLE notices;
ALTER TABLE notices_by_row RENAME TO notices;
-- The load pages through the open notices in (seq, local_id) order, a store
-- looks the rows of a server id up.
CREATE INDEX notices_open_seq ON notices (f_closed, seq, local_id);
CREATE INDEX notices_id ON notices (id, f_stale);
