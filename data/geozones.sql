-- The account's geozones, geozone groups and routes as the geozones client
-- keeps them, and the update counters of the last complete sets it received
-- (0 means nothing is cached: ask for everything). The geozones client is
-- the only writer. Lists from the server keep non-unique indexes so that a
-- repeated entry in a reply is stored rather than failing the whole reply.
--
-- geozones.geozone holds the GeoJSON geometry text (empty when the server
-- sent the geometry only as WKB), links the object ids joined by ",", data
-- the limits as compact JSON or NULL, id_group NULL for a geozone outside
-- any group. geozones_groups.id_parent is NULL for a top-level group.
--
-- The whole file is also the patch that takes a cache of version 1 to
-- version 2 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

CREATE TABLE geozones (
  id INTEGER,
  id_user INTEGER,
  geozone TEXT,
  name TEXT,
  type INTEGER,
  radius REAL,
  min_duration INTEGER,
  links TEXT,
  notice_in INTEGER,
  notice_out INTEGER,
  z INTEGER,
  data TEXT,
  is_active INTEGER,
  is_border INTEGER,
  is_address INTEGER,
  id_group INTEGER,
  id_org INTEGER
);
CREATE INDEX geozones_org_name ON geozones (id_org, name);
CREATE INDEX geozones_id ON geozones (id);

CREATE TABLE geozones_groups (
  id INTEGER,
  name TEXT,
  id_parent INTEGER
);
CREATE INDEX geozones_groups_parent ON geozones_groups (id_parent);

CREATE TABLE routes (
  id INTEGER,
  id_user INTEGER,
  name TEXT,
  geozones_list TEXT,
  max_duration INTEGER,
  max_length INTEGER,
  control_geozone INTEGER,
  id_org INTEGER
);
CREATE INDEX routes_org_name ON routes (id_org, name);

ALTER TABLE logins ADD COLUMN geozones_groups_upd INTEGER DEFAULT 0;
ALTER TABLE logins ADD COLUMN geozones_upd INTEGER DEFAULT 0;
ALTER TABLE logins ADD COLUMN routes_upd INTEGER DEFAULT 0;
