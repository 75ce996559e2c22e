/*
 * Loads pictures by what the file holds and tags those from icon or cursor files with a text entry
 * in the QImage, which the icon test later reads back.
 */
#include "ui/Picture.h"

#include <QImageReader>

namespace ui {

namespace {

const QString kTypeKey = QStringLiteral("PictureType");
const QString kIcon = QStringLiteral("icon");

} // namespace

QImage LoadPicture(const QString& fileName)
{
    QImageReader reader(fileName);
    // A bitmap misnamed .ico is thus not tagged.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    QImage picture = reader.read();
    if (picture.isNull()) return {};
    return format == "ico" || format == "cur" ? MarkedAsIcon(std::move(picture)) : picture;
}

bool IsIconPicture(const QImage& picture) { return picture.text(kTypeKey) == kIcon; }

QImage MarkedAsIcon(QImage picture)
{
    if (!picture.isNull()) picture.setText(kTypeKey, kIcon);
    return picture;
}

} // namespace ui
