-- Which copy of the reference this file is: the program gives each copy it
-- makes an identity of its own (one row), and names it in the mark it puts
-- beside a fresh copy (<cache>.fresh), so that a mark never speaks for
-- another file put in the copy's place. A file that reads no more is looked
-- for the identity in its bytes. Files patched from an earlier version hold
-- no row: they are no copy the program made.
--
-- The whole file is also the patch that takes a cache of version 9 to
-- version 10 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

CREATE TABLE cache_identity (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  identity TEXT NOT NULL
);
