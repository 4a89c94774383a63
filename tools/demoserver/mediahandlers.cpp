/*
 * Answers the calls that list an object's pictures and choose its main photo, makes the previews,
 * and draws the sample pictures. The pictures live in the server's file store, tied to an object
 * by idLink and linkType, and the object's idMedia names its main photo, 0 meaning none. Where
 * idMedia changes here, the object also gets a fresh idUpdate and is pushed, so that clients
 * notice. Sample pictures go from drawPicture through jpeg and addMedia into the store.
 */
#include "mediahandlers.h"

#include <QBuffer>
#include <QtMath>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "democalltable.h"
#include "demofilestore.h"
#include "demoserver.h"
#include "demosession.h"
#include "devicehandlers.h"
#include "media.pb.h"
#include "packet.pb.h"
#include "table.pb.h"

namespace MediaHandlers {
namespace {

// True just for an argument that is present and holds the null marker. A missing argument is not a
// null, so a call that leaves it out is not taken as a wish to clear the photo.
bool nullArg(const PBGetTable &call, int index)
{
    return index < call.values_size() && call.values(index).Value_case() == PBTableCell::kVDefined
        && call.values(index).vdefined() == DFNull;
}

// A link type of 0 counts as a link to an object as well, so a file stored without a type is still
// listed for the object in idLink.
bool isDeviceMedia(const DemoFile &file, int idDev)
{
    return file.idLink == idDev && (file.linkType == LTDevice || file.linkType == 0);
}

// Clears the main photo of the object whose main photo the file was.
void onFileDeleted(DemoServer &server, const DemoFile &file)
{
    // The hook runs for deleted files of other kinds too. Passing the file's own idLink makes the
    // id comparison true, which leaves the link type as the test. If the file was not the main
    // photo, the object is neither changed nor pushed.
    DemoObject *object = server.account().object(file.idLink);
    if (!isDeviceMedia(file, file.idLink) || !object || object->idMedia != file.id)
        return;
    object->idMedia = 0;
    object->idUpdate = server.account().nextUpdate();
    DeviceHandlers::pushObjects(server, {object->idDev});
}

void installCalls(DemoServer &server)
{
    server.calls().registerCall(QStringLiteral("media.get_device_media"),
                                [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int idDev = 0;
        // Argument 0 is the user and argument 1 the object. A call with bad arguments is still
        // answered, so the client is not left waiting.
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &idDev)) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        // The rows below carry values without names, so they must be added in the order of these
        // fields: object id, then media id.
        PBTable table;
        table.set_name("device_media");
        for (const char *name : {"id_dev", "id_media"}) {
            PBTableField *field = table.add_fields();
            field->set_name(name);
            field->set_type(Integer);
        }
        DemoFileStore &files = server.files();
        // Just the files of the session's own user are searched. An object without pictures, or an
        // unknown one, gives a table with its fields and no rows.
        for (int id : files.fileIds(session.user().idUser)) {
            if (!isDeviceMedia(*files.file(id), idDev))
                continue;
            PBTableRow *row = table.add_rows();
            row->add_values()->set_vint(idDev);
            row->add_values()->set_vint(id);
        }
        DemoCallTable::reply(session, request, table);
    });

    server.calls().registerCall(QStringLiteral("media.set_device_main_media"),
                                [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int idDev = 0;
        int idMedia = 0;
        // The third argument may be an id or null. While idMedia is 0 no file is looked up below,
        // and the object's main photo is cleared.
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &idDev)
            || !(DemoCallTable::intArg(call, 2, &idMedia) || nullArg(call, 2))) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        DemoObject *object = server.account().object(idDev);
        const DemoFile *file = idMedia != 0 ? server.files().file(idMedia) : nullptr;
        // A new main photo must exist, belong to the session's user and be linked to this very
        // object; otherwise the object stays as it was.
        if (!object || (idMedia != 0 && (!file || file->idUser != session.user().idUser || !isDeviceMedia(*file, idDev)))) {
            session.replyError(request, PEOther, QStringLiteral("Объект или изображение не найдены"));
            return;
        }
        object->idMedia = idMedia;
        object->idUpdate = server.account().nextUpdate();
        // The caller's answer goes out before the changed object is pushed.
        DemoCallTable::reply(session, request, PBTable());
        DeviceHandlers::pushObjects(server, {idDev});
    });
}

// Covers the whole picture, so it has to be painted before the rest of a scene.
void sky(QPainter &p, int w, int h, const QColor &top, const QColor &bottom)
{
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(0, 0, w, h, gradient);
}

// Fills everything below a wavy line. base and amplitude are fractions of the height and phase is
// in radians. The product of two sines stays within -1 and 1, so with h 768, base 0.62 and
// amplitude 0.08 the line runs between about 415 and 538 pixels from the top.
void hills(QPainter &p, int w, int h, double base, double amplitude, double phase, const QColor &color)
{
    QPainterPath path(QPointF(0, h));
    for (int x = 0; x <= w; x += 8)
        path.lineTo(x, h * base - amplitude * h * std::sin(x * 3.0 / w + phase) * std::sin(x * 7.0 / w + phase));
    path.lineTo(w, h);
    path.closeSubpath();
    p.fillPath(path, color);
}

// x and y are the top left corner of the body and s is the unit of length: the truck is 4.4 s long
// and 1.8 s high with its wheels. In scene 0 the wheels reach 0.56 + 0.18 = 0.74 of the height,
// just on the road that starts at 0.72. The painter's pen and brush are left changed.
void truck(QPainter &p, double x, double y, double s, const QColor &body)
{
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRect(QRectF(x, y, 3.2 * s, 1.4 * s));
    p.setBrush(body.darker(130));
    QPainterPath cab;
    cab.moveTo(x + 3.3 * s, y + 1.4 * s);
    cab.lineTo(x + 3.3 * s, y + 0.3 * s);
    cab.lineTo(x + 4.0 * s, y + 0.3 * s);
    cab.lineTo(x + 4.4 * s, y + 0.8 * s);
    cab.lineTo(x + 4.4 * s, y + 1.4 * s);
    cab.closeSubpath();
    p.drawPath(cab);
    p.setBrush(QColor(190, 225, 245));
    p.drawRect(QRectF(x + 3.75 * s, y + 0.4 * s, 0.45 * s, 0.4 * s));
    p.setBrush(QColor(40, 40, 40));
    for (double wx : {0.6, 1.3, 3.8})
        p.drawEllipse(QPointF(x + wx * s, y + 1.5 * s), 0.3 * s, 0.3 * s);
}

// Positions are fractions of w and h, so a scene keeps its layout at other sizes. The parts are
// painted from back to front, and a later one covers an earlier one.
void drawScene(QPainter &p, int scene, int w, int h)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    switch (scene % 4) {
    case 0: { // a truck on the road in daylight
        sky(p, w, h, QColor(90, 160, 230), QColor(200, 230, 250));
        p.setBrush(QColor(255, 220, 90));
        p.drawEllipse(QPointF(w * 0.82, h * 0.18), h * 0.08, h * 0.08);
        hills(p, w, h, 0.62, 0.08, 0.4, QColor(110, 170, 90));
        p.fillRect(QRectF(0, h * 0.72, w, h * 0.18), QColor(80, 80, 85));
        // At a width of 1024 a dash starts every 128 pixels, 32 pixels in, and is 64 long. Its
        // middle, 0.81 of the height, is the middle of the road.
        for (int x = 0; x < w; x += w / 8)
            p.fillRect(QRectF(x + w / 32.0, h * 0.805, w / 16.0, h * 0.01), Qt::white);
        p.fillRect(QRectF(0, h * 0.9, w, h * 0.1), QColor(90, 150, 70));
        truck(p, w * 0.25, h * 0.56, h * 0.1, QColor(232, 112, 42));
        break;
    }
    case 1: { // a lake between hills at dusk
        sky(p, w, h, QColor(40, 50, 110), QColor(240, 150, 90));
        hills(p, w, h, 0.55, 0.12, 1.3, QColor(70, 80, 110));
        hills(p, w, h, 0.68, 0.06, 2.1, QColor(50, 90, 60));
        QLinearGradient water(0, h * 0.75, 0, h);
        water.setColorAt(0, QColor(230, 140, 90));
        water.setColorAt(1, QColor(30, 60, 120));
        p.fillRect(QRectF(0, h * 0.75, w, h * 0.25), water);
        break;
    }
    case 2: { // a warehouse with a loading yard
        sky(p, w, h, QColor(150, 190, 225), QColor(225, 235, 245));
        p.fillRect(QRectF(0, h * 0.7, w, h * 0.3), QColor(160, 160, 150));
        p.setBrush(QColor(12, 69, 125));
        p.drawRect(QRectF(w * 0.1, h * 0.3, w * 0.6, h * 0.4));
        p.setBrush(QColor(200, 200, 205));
        // The doors start at 0.14, 0.28, 0.42 and 0.56 of the width; the last ends at 0.66, inside
        // the wall that ends at 0.7. Their lower edge meets the wall's foot at 0.7 of the height.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(w * (0.14 + i * 0.14), h * 0.48, w * 0.1, h * 0.22));
        truck(p, w * 0.68, h * 0.62, h * 0.07, QColor(46, 160, 67));
        break;
    }
    default: { // a parked truck under the moon
        sky(p, w, h, QColor(10, 15, 40), QColor(40, 50, 90));
        QRadialGradient moon(QPointF(w * 0.2, h * 0.2), h * 0.12);
        moon.setColorAt(0, QColor(250, 250, 230));
        moon.setColorAt(0.6, QColor(240, 240, 210));
        // The same colour with no opacity, so the moon fades out over the outer 40 % of its radius
        // instead of ending in a hard edge.
        moon.setColorAt(1, QColor(240, 240, 210, 0));
        p.setBrush(moon);
        p.drawEllipse(QPointF(w * 0.2, h * 0.2), h * 0.12, h * 0.12);
        hills(p, w, h, 0.7, 0.05, 0.9, QColor(20, 35, 30));
        p.fillRect(QRectF(0, h * 0.8, w, h * 0.2), QColor(30, 30, 35));
        truck(p, w * 0.45, h * 0.66, h * 0.09, QColor(210, 40, 40));
        break;
    }
    }
}

// Encodes in memory; if the image cannot be encoded, the array comes back empty.
QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

void install(DemoServer &server)
{
    installCalls(server);
    // The hook gets the file by reference and writes the preview into it. This is done whatever
    // the file is linked to; the link matters just for the log line.
    server.files().setUploadHook([](DemoFile &file) {
        if (file.linkType == LTDevice && file.idLink != 0)
            qInfo("[DemoServer] Media %d of object %d arrived", file.id, file.idLink);
        file.preview = makePreview(file.content);
    });
    server.files().setDeleteHook([&server](const DemoFile &file) { onFileDeleted(server, file); });
}

// The file is stored first, because the link is set by the id that addFile returns.
int addMedia(DemoServer &server, int idUser, int idDev, const QString &name, const QByteArray &content)
{
    const int id = server.files().addFile(idUser, name, content, QString(), QString(), makePreview(content));
    server.files().setLink(id, idDev, LTDevice);
    return id;
}

QByteArray makePreview(const QByteArray &content)
{
    QImage image;
    if (!image.loadFromData(content))
        return content;
    // Scaled down, never up, keeping the proportions: 1024 x 768 becomes 160 x 120, and 800 x 200
    // becomes 160 x 40. A picture that already fits keeps its size but is still encoded anew as
    // JPEG.
    if (image.width() > kPreviewWidth || image.height() > kPreviewHeight)
        image = image.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return jpeg(image);
}

QImage drawPicture(int scene, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    drawScene(painter, scene, width, height);
    return image;
}

QList<int> addDemoPictures(DemoServer &server, int idUser)
{
    DemoAccount &account = server.account();
    QList<int> ids;
    if (account.users.isEmpty())
        return ids;
    if (idUser == 0)
        idUser = account.users.first().idUser;
    QList<int> objects;
    // Takes the first two objects that are not removed. With none, no picture is made and the
    // returned list is empty.
    for (const DemoObject &o : qAsConst(account.objects)) {
        if (!o.removed && objects.size() < 2)
            objects << o.idDev;
    }
    // The names follow the order of the scenes in drawScene, so the two have to be changed
    // together.
    static const char *const names[] = {"Тягач на трассе", "Стоянка у озера", "Склад, погрузка", "Ночная стоянка"};
    for (int scene = 0; scene < 4 && !objects.isEmpty(); ++scene) {
        // With a single object first() and last() are the same, and it gets all four pictures.
        const int idDev = scene < 3 ? objects.first() : objects.last();
        ids << addMedia(server, idUser, idDev, QString::fromUtf8(names[scene]), jpeg(drawPicture(scene, 1024, 768)));
    }
    if (!ids.isEmpty()) {
        DemoObject *first = account.object(objects.first());
        // The ids are in scene order, so the main photo is scene 0, the truck in daylight.
        first->idMedia = ids.first();
        first->idUpdate = account.nextUpdate();
        DeviceHandlers::pushObjects(server, {first->idDev});
    }
    return ids;
}

} // namespace MediaHandlers
