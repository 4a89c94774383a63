#pragma once

class DemoServer;

// The SMS and GPRS commands of the demo server's objects.
// - PTGetSMSList {subscribe true}: the session gets every later SMS of the
//   objects of its organisation under that uid (the first reply is empty);
//   {subscribe false} ends the session's SMS subscriptions; {idDev} answers
//   the history of that object (newest first).
// - PTRunDevSendSMS {idDev, text} or {idDev, idGPRS, payload}: the outgoing
//   message is stored and pushed with delivery status 0, after a delay pushed
//   again as delivered (2) or, every fifth message, failed (-1). A delivered
//   "STATUS" (SMS) or "GETPOS" (the GPRS command of that data) is answered by
//   an incoming message of the simulated tracker with its state.
// An object of another organisation gets the error reply.
namespace SmsHandlers {

void install(DemoServer &server);

// How long after sending the delivery state changes (default 800 ms).
void setDeliveryDelay(DemoServer &server, int ms);

}
