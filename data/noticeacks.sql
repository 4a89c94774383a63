-- The operator's acknowledgement of an important notice in its pop-up
-- window: f_acked 1 once acknowledged, so the notice does not pop up again
-- after a reconnect or a restart (the list keeps showing it). A changed
-- notice (a higher id_update) is open to acknowledgement again.
--
-- The whole file is also the patch that takes a cache of version 5 to
-- version 6 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

ALTER TABLE notices ADD COLUMN f_acked INTEGER NOT NULL DEFAULT 0;
