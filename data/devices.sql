-- The account's object list as the cache writer keeps it: objects with their
-- live state, groups, sensors, tags, information rows and the configuration
-- lists. Only the cache writer's connection writes these tables, apart from
-- device.f_favorite, which the devices tab sets.
--
-- Columns are nullable on purpose: a state or information push for an object
-- not yet listed leaves a placeholder row holding only id_dev, and a missing
-- optional field of a message is stored as NULL where readers expect it.
-- Lists from the server keep non-unique indexes so that a repeated entry in a
-- reply is stored rather than failing the whole reply.

CREATE TABLE device (
  id_dev INTEGER PRIMARY KEY,
  id_update_base INTEGER,
  id_org INTEGER,
  id_user INTEGER,
  name TEXT,
  id_dev_group INTEGER,
  id_icon INTEGER,
  serial TEXT,
  sim1 TEXT,
  sim2 TEXT,
  id_dev_type INTEGER,
  id_profile INTEGER,
  tm_install INTEGER,
  f_repair INTEGER,
  f_downtime INTEGER,
  id_profile_parking INTEGER,
  f_block INTEGER,
  id_media INTEGER,
  perms INTEGER,
  id_update_info INTEGER,
  tm_gps INTEGER,
  lon REAL,
  lat REAL,
  speed REAL,
  sat INTEGER,
  curs INTEGER,
  alt INTEGER,
  odometer REAL,
  tm_move INTEGER,
  is_moving TEXT,
  tm_event INTEGER,
  tm_misc INTEGER,
  battery REAL,
  power REAL,
  gsm INTEGER,
  temp INTEGER,
  status INTEGER,
  d_inputs INTEGER,
  d_outputs INTEGER,
  a_inputs TEXT,
  a_inputs_raw TEXT,
  motometer INTEGER,
  id_update INTEGER,
  id_update_sensors INTEGER,
  f_favorite INTEGER
);
-- The tree is read ordered by group and name; the missing-group check scans
-- the group column.
CREATE INDEX device_group_name ON device (id_dev_group, name);
-- The tree builder reads the rows newer than the last version it saw.
CREATE INDEX device_id_update ON device (id_update);
CREATE INDEX device_id_update_sensors ON device (id_update_sensors);

CREATE TABLE dev_groups (
  id_dev_group INTEGER NOT NULL,
  name TEXT,
  id_update INTEGER,
  id_parent INTEGER,
  id_org INTEGER,
  id_user INTEGER,
  tm_upd TEXT
);
CREATE INDEX dev_groups_id ON dev_groups (id_dev_group);
-- The recursive walks join a group's children by id_parent.
CREATE INDEX dev_groups_parent ON dev_groups (id_parent);

CREATE TABLE sensor_events (
  id_dev INTEGER NOT NULL,
  id_sensor INTEGER,
  name TEXT,
  type INTEGER,
  f_hidden INTEGER,
  value REAL,
  id_event INTEGER,
  color INTEGER,
  message TEXT,
  order_num INTEGER,
  id_icon INTEGER,
  units TEXT
);
CREATE INDEX sensor_events_dev ON sensor_events (id_dev, order_num);

CREATE TABLE tags_events (
  id_dev INTEGER NOT NULL,
  id_tag INTEGER,
  tm INTEGER,
  type INTEGER,
  name TEXT,
  color INTEGER,
  id_update INTEGER
);
CREATE INDEX tags_events_dev ON tags_events (id_dev, tm);
CREATE INDEX tags_events_id_update ON tags_events (id_update);

CREATE TABLE object_info (
  id INTEGER,
  id_dev INTEGER NOT NULL,
  id_field INTEGER,
  value TEXT
);
CREATE INDEX object_info_dev ON object_info (id_dev);
-- The advanced search looks values up by field.
CREATE INDEX object_info_field ON object_info (id_field);

CREATE TABLE object_info_fields (
  id_field INTEGER NOT NULL,
  name TEXT,
  field_type INTEGER
);

CREATE TABLE dev_types (
  id_dev_type INTEGER NOT NULL,
  name TEXT
);

CREATE TABLE profile_parking (
  id INTEGER NOT NULL,
  name TEXT,
  max_speed REAL,
  max_radius REAL,
  min_satellites INTEGER,
  move_interval INTEGER,
  park_interval INTEGER,
  min_distance REAL
);

CREATE TABLE gprs_commands (
  id INTEGER,
  name TEXT,
  tag TEXT,
  data TEXT,
  payload_mode INTEGER
);

CREATE TABLE gprs_devtypes (
  id INTEGER,
  id_gprs INTEGER,
  id_dev_type INTEGER
);

CREATE TABLE tm_updates (
  id INTEGER PRIMARY KEY,
  tm_upd TEXT
);
