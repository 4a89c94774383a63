#pragma once

// Registers the schema files with the protobuf runtime in a fixed order
// (each after the files it imports), checks the runtime version and builds
// the default instances. Idempotent; called once by main before the
// application object exists.
void registerWireSchema();
