/*
 * Loads a picture file into a QPixmap, choosing the image reader from the file's extension through
 * a fixed table, never from the file's bytes. Each failure raises Kit::Error: an unknown
 * extension, a reader missing from this Qt installation, or content that does not decode; the last
 * also logs the reader's message under hz.widgets.
 */
#include "Picture.h"

#include "KitError.h"
#include "WidgetsLog.h"

#include <QFileInfo>
#include <QImageReader>

Q_LOGGING_CATEGORY(lcWidgets, "hz.widgets")

namespace HelpZelvanni {

QPixmap loadPicture(const QString& path) {
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    struct Kind {
        const char* ext;
        const char* reader;
    };
    // Extensions can share a reader: tif and tiff both use "tiff", jpg and jpeg both use "jpeg".
    // The match is on the lowercased suffix, so PHOTO.JPG finds "jpeg".
    static constexpr Kind kKinds[] = {{"bmp", "bmp"},  {"ico", "ico"},   {"wmf", "wmf"},
                                      {"emf", "emf"},  {"tif", "tiff"},  {"tiff", "tiff"},
                                      {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"png", "png"}};
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (ext == QLatin1String(k.ext))
            kind = &k;
    }
    if (!kind)
        throw Kit::Error(QStringLiteral("Estensione del file immagine sconosciuta (.%1)").arg(ext));

    // The extension decides the format, as it does for every picture of the program.
    QImageReader reader(path, kind->reader);
    reader.setDecideFormatFromContent(false);
    // This check follows the table lookup, so a known extension whose reader is absent gets a
    // message that names the file.
    if (!QImageReader::supportedImageFormats().contains(kind->reader))
        throw Kit::Error(
            QStringLiteral("Formato immagine non supportato (.%1): %2").arg(ext, info.fileName()));
    const QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcWidgets) << path << reader.errorString();
        throw Kit::Error(QStringLiteral("Immagine non valida: %1").arg(info.fileName()));
    }
    return QPixmap::fromImage(image);
}

} // namespace HelpZelvanni
