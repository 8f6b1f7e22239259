/*
 * Turns plain text into the forms Qt widgets need so that its characters show as they stand.
 * Labels get the plain format, and each helper escapes one thing: markup, mnemonic ampersands, or
 * the modified-mark placeholder. A tool tip's text is wrapped as rich text instead. The helpers
 * work on a copy of the text and keep no state.
 */
#include "platform/PlainText.h"
#include <QTextDocument>

namespace plat {

Label::Label(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

Label::Label(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString htmlOf(const QString& plain)
{
    const QString escaped = plain.toHtmlEscaped();
    QString html;
    html.reserve(escaped.size() + 16);
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped[i];
        // Example: "a  b\r\nc" becomes "a &nbsp;b<br>c". The second blank follows another, and CR
        // LF counts as one break because i steps over the LF. Entities hold no blanks, so escaping
        // first leaves the blank test unchanged.
        if (c == u'\r') {
            if (i + 1 < escaped.size() && escaped[i + 1] == u'\n') ++i;
            html += QLatin1String("<br>");
        } else if (c == u'\n') {
            html += QLatin1String("<br>");
        } else if (c == u' ' && (i == 0 || i + 1 == escaped.size() || escaped[i - 1] == u' ')) {
            // A blank that markup would drop: at either end, or after another.
            html += QLatin1String("&nbsp;");
        } else {
            html += c;
        }
    }
    return html;
}

QString withoutMnemonics(const QString& plain)
{
    QString s = plain;
    s.replace(QLatin1Char('&'), QLatin1String("&&"));
    return s;
}

QString windowTitleOf(const QString& plain)
{
    QString s = plain;
    // "[*][*]" shows as "[*]"; a lone "[*]" would be taken as the placeholder.
    s.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return s;
}

QString toolTipOf(const QString& plain)
{
    // An empty text stays empty rather than being converted to rich text.
    if (plain.isEmpty()) return {};
    return Qt::convertFromPlainText(plain, Qt::WhiteSpacePre);
}

void makePlain(QLabel* label)
{
    if (label) label->setTextFormat(Qt::PlainText);
}

} // namespace plat
