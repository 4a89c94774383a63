#pragma once

class DemoServer;

// The new-object wizard's side of the demo server.
// "server.get_device_similar_to" [0, serial, sim1] answers one row
// [0, message]: the message names the object that already has the
// identifier ("Идентификатор ...") or the SIM number ("Сим-карта ..."), and
// is empty when nothing conflicts. PTSetDevSensorConfigs adds the sensors to
// the object (the simulation then feeds the voltage and fuel sensors) and
// pushes them on the sensors subscription.
namespace WizardHandlers {

void install(DemoServer &server);

} // namespace WizardHandlers
