#pragma once
// Printing on the default printer. Every print command of the programs goes through
// here, so a machine without a printer gets a message instead of silence.
#include <QString>
#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace plat {

// True when there is a printer to print on (or a file set by setPrintFile).
bool printerAvailable();

// Prints what paint draws on the device (it opens its own painter) on the default
// printer. With no printer the user is told so in a message titled title, nothing
// is drawn and false is returned.
bool printPages(const std::function<void(QPagedPaintDevice&)>& paint, const QString& title);

// As printPages, after the print dialog (through the prompter) on the default
// printer: nothing is drawn when the user cancels it, and false is returned.
bool printPagesWithDialog(const std::function<void(QPagedPaintDevice&)>& paint, const QString& title);

// Prints the window's image scaled to the page, as printing a form does.
bool printWindowImage(QWidget* window, const QString& title);

// The text of that message.
QString noPrinterMessage();

// Where printing goes instead of the printer (tests): a PDF file, or, with
// noPrinter, nowhere at all as on a machine without a printer. Empty/false
// restores the system's printers.
void setPrintFile(const QString& pdfPath);
void setNoPrinter(bool noPrinter);

} // namespace plat
