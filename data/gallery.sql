-- The media gallery: one row per picture the gallery has fetched a preview
-- of (paths relative to the account's media folder, size the byte count of
-- the preview transfer), and the pictures of each object and task as the
-- server lists them. Only the gallery manager writes these tables.
CREATE TABLE media (
  id INTEGER PRIMARY KEY,
  name TEXT,
  path TEXT,
  preview_path TEXT,
  size INTEGER
);
-- One link per object (or task) and picture. The gallery replaces the links
-- of an object with each list the server sends.
CREATE TABLE device_media (
  id_dev INTEGER NOT NULL,
  id_media INTEGER NOT NULL,
  PRIMARY KEY (id_dev, id_media)
);
CREATE TABLE tasks_media (
  id_task INTEGER NOT NULL,
  id_media INTEGER NOT NULL,
  PRIMARY KEY (id_task, id_media)
);
