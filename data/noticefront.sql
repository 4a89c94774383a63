-- The notice the important-notice window had in front: f_front 1 on its row
-- (at most one row), so that after a restart of the program the same notice
-- is in front again, as after a reconnect. The window writes it whenever its
-- front changes, and an acknowledgement clears it.
--
-- The whole file is also the patch that takes a cache of version 8 to
-- version 9 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

ALTER TABLE notices ADD COLUMN f_front INTEGER NOT NULL DEFAULT 0;
