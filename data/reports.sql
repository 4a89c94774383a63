-- The report templates downloaded from the server, one row per template
-- whose package was fetched and unpacked completely into the folder
-- "content/" + path of the user's data folder. The template download manager
-- is the only writer: a template whose version rose keeps its row and folder
-- until the new package is unpacked, then both are replaced together.
-- id_org and id_user are NULL when the server did not name them. version is
-- compared as an unsigned 32-bit number.
--
-- The whole file is also the patch that takes a cache of version 3 to
-- version 4 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

CREATE TABLE IF NOT EXISTS templates (
  id INTEGER PRIMARY KEY,
  id_org INTEGER,
  id_user INTEGER,
  name TEXT,
  version INTEGER,
  path TEXT
);
CREATE INDEX IF NOT EXISTS templates_name ON templates (name);
