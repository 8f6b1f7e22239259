/*
 * All printing runs through printOn. It checks that there is a printer and sets up a
 * high-resolution QPrinter: a PDF file when setPrintFile gave one, else the default printer or the
 * first one available. It may show the prompter's print dialog, then hands the printer to the
 * caller's paint function. The print file and the no-printer switch are process-wide statics read
 * on every call, so one setting redirects every later print. Any failure shows the no-printer
 * message and returns false.
 */
#include "platform/Print.h"
#include "platform/Prompter.h"
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <algorithm>

namespace plat {

namespace {
// Function-local statics, so both settings exist on first use whatever the order of static
// initialisation.
QString& printFile()
{
    static QString path;
    return path;
}
bool& noPrinterOverride()
{
    static bool none = false;
    return none;
}
} // namespace

void setPrintFile(const QString& pdfPath) { printFile() = pdfPath; }
void setNoPrinter(bool noPrinter) { noPrinterOverride() = noPrinter; }

QString noPrinterMessage()
{
    return QStringLiteral("No printer is available.  Add a printer to the system and try again.");
}

bool printerAvailable()
{
    // The no-printer switch wins over a print file: with both set, no printer is reported.
    if (noPrinterOverride()) return false;
    if (!printFile().isEmpty()) return true;
    return !QPrinterInfo::defaultPrinter().isNull() || !QPrinterInfo::availablePrinters().isEmpty();
}

namespace {
bool printOn(const std::function<void(QPagedPaintDevice&)>& paint, const QString& title, bool withDialog)
{
    if (!printerAvailable()) {
        msgBox(noPrinterMessage(), vbExclamation, title);
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!printFile().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printFile());
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        // No default chosen: the first printer there is.
        printer.setPrinterName(QPrinterInfo::availablePrinters().constFirst().printerName());
    }
    if (!printer.isValid()) {
        msgBox(noPrinterMessage(), vbExclamation, title);
        return false;
    }
    if (withDialog && !prompter().printDialog(printer, title)) return false;
    paint(printer);
    return true;
}
} // namespace

bool printPages(const std::function<void(QPagedPaintDevice&)>& paint, const QString& title)
{
    return printOn(paint, title, false);
}

bool printPagesWithDialog(const std::function<void(QPagedPaintDevice&)>& paint, const QString& title)
{
    return printOn(paint, title, true);
}

bool printWindowImage(QWidget* window, const QString& title)
{
    if (!window) return false;
    return printPages(
        [window](QPagedPaintDevice& device) {
            const QPixmap img = window->grab();
            QPainter p(&device);
            if (!p.isActive()) return;
            // The window at its size on the screen, made smaller only to fit the page.
            const QRect page = p.viewport();
            // Converts screen pixels to device pixels. A 96 dpi window on a 1200 dpi device gives
            // 12.5, so a 400 px image at pixel ratio 1 becomes 5000 device pixels before any fit
            // to the page. std::max keeps a zero dpi from dividing.
            const double scale = double(device.logicalDpiX()) / std::max(1, window->logicalDpiX());
            QSize sz(int(img.width() / img.devicePixelRatio() * scale),
                     int(img.height() / img.devicePixelRatio() * scale));
            if (sz.width() > page.width() || sz.height() > page.height())
                sz = sz.scaled(page.size(), Qt::KeepAspectRatio);
            p.drawPixmap(QRect(page.topLeft(), sz), img);
            p.end();
        },
        title);
}

} // namespace plat
