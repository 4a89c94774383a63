#pragma once

class DemoServer;

// The new-object wizard's side of the demo server.
// "server.get_device_similar_to" [0, serial, sim1] answers a row
// [0, message] for each conflict: the identifier's first ("Идентификатор ...
// уже используется объектом ..."), then the SIM number's ("Сим-карта ..."),
// so that both are told at once; one row with an empty message when nothing
// conflicts. PTSetDevSensorConfigs adds the sensors to
// the object (the simulation then feeds the voltage and fuel sensors) and
// pushes them on the sensors subscription.
namespace WizardHandlers {

void install(DemoServer &server);

} // namespace WizardHandlers
