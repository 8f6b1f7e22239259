#pragma once
// Text from outside the programs (a file, a quote service, a broker's page, the
// database) is shown as the characters it holds: never read as markup, never as a
// keyboard mnemonic. "<b>X</b>" shows those ten characters, an "<img src=...>" loads
// no picture, "AT&T" keeps its "&".
//
// - Label: the label of every window. It shows its text plainly, and a screen reader
//   reads that same text (its accessible name is its text, unless one is set).
//   The application object also turns any other label of exactly the class QLabel
//   that is left to guess its format into a plain one before it first shows, so a
//   label made without this class (one a Qt dialog makes among them) reads no markup.
// - The helpers below give a plain text the form a widget needs when the widget
//   reads markup or mnemonics whatever it is told.
#include <QLabel>
#include <QString>

namespace plat {

class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QString& text, QWidget* parent = nullptr);
};

// For a widget that reads its text as HTML (a chart's title): the text with
// &, <, > and " written as entities, line breaks as <br> and the blanks markup would
// drop as no-break spaces, so it shows as it stands.
QString htmlOf(const QString& plain);

// For a caption that takes "&" as a mnemonic mark (a button, a check box, a frame's
// title): every "&" doubled, so each shows and none underlines the next character.
QString withoutMnemonics(const QString& plain);

// For a window title: "[*]" (the placeholder of the modified mark) written so that it
// shows as it stands.
QString windowTitleOf(const QString& plain);

// For a tool tip (which reads a text that looks like markup as markup): the text as
// rich text that shows its characters, blanks and line breaks as they stand.
QString toolTipOf(const QString& plain);

// Sets a QLabel made elsewhere to show its text plainly (a label of a Qt dialog).
void makePlain(QLabel* label);

} // namespace plat
