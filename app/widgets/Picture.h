// Pictures loaded from files of the picture folder, their format taken from the extension.
#pragma once

#include <QPixmap>
#include <QString>

namespace HelpZelvanni {

// Throws Kit::Error for an extension outside the list (bmp, ico, wmf, emf, tif, tiff, jpg,
// jpeg, png), for a format this system cannot read and for damaged content.
QPixmap loadPicture(const QString& path);

} // namespace HelpZelvanni
