#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class DemoServer;
class QImage;

// The media gallery side of the demo server: the pictures of objects are
// files of the file store linked to an object (LTDevice), each with a
// preview the server makes itself (a JPEG within kPreviewWidth x
// kPreviewHeight). Named calls: "media.get_device_media" (user, object:
// rows of object id and media id) and "media.set_device_main_media" (user,
// object, media id or DFNull), which changes the object and pushes it.
// Uploads get their preview on arrival; deleting an object's main picture
// clears it on the object.
namespace MediaHandlers {

constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;

void install(DemoServer &server);

// A picture of the user linked to the object; its preview is made from it.
// Returns the media id.
int addMedia(DemoServer &server, int idUser, int idDev, const QString &name, const QByteArray &content);

// The preview of a picture: a JPEG scaled to fit the preview size, or the
// bytes themselves when they are no picture Qt can read.
QByteArray makePreview(const QByteArray &content);

// Pictures of the server's own drawing for a user (0: the account's first
// user): three for the first object (the first of them its main photo) and
// one for the second. Returns their media ids.
QList<int> addDemoPictures(DemoServer &server, int idUser = 0);

// One of the drawings (scene 0..3) as an image of the given size.
QImage drawPicture(int scene, int width, int height);

} // namespace MediaHandlers
