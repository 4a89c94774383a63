-- The object icon catalogue: the sets "devices" and "sensors" as the icon
-- download keeps them; each picture lies under the application data folder
-- at its source path.
CREATE TABLE icons (
  id INTEGER,
  name TEXT,
  source TEXT,
  group_name TEXT
);
CREATE INDEX icons_source ON icons (source);
