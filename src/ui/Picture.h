#pragma once
// Pictures of the controls are QImages. A picture read from an icon file (an
// icon or a cursor) is an icon and carries that mark in the image's text, so
// the mark travels with every copy and through the saved property set: the
// owner-drawn button draws an icon over its icon key colour RGB(192, 192,
// 192) and never by its alpha channel.

#include <QImage>
#include <QString>

namespace ui {

// The picture in `fileName`, recognised by its content; a null image when
// the file cannot be read as a picture. Icon and cursor files give icons.
QImage LoadPicture(const QString& fileName);

bool IsIconPicture(const QImage& picture);
QImage MarkedAsIcon(QImage picture);

} // namespace ui
