-- Schema of the local cache. Raise user_version whenever a table changes and
-- add a db_patches row that takes the previous version to the new one.
PRAGMA user_version = 10;

CREATE TABLE db_patches (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  src_version INTEGER NOT NULL,
  dest_version INTEGER NOT NULL,
  script TEXT NOT NULL
);
