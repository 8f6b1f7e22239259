// Text from outside shows as the characters it holds: the plain label, any other
// label of a window, a message box and an input box of the default prompter, and the
// forms a text takes for widgets that read markup or mnemonics whatever they are told.
#include "platform/PlainText.h"
#include "platform/Prompter.h"
#include "tests/support/TestSupport.h"
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

QString accessibleName(QObject* o)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QString();
}

// Texts a quote service, a broker's page, a file or the database might hold.
QStringList markupTexts(const QString& picture)
{
    return {
        "<b>BOLD</b>",
        "<img src=" + picture + ">",
        "<font color=red size=7>99</font>",
        "<a href=\"http://127.0.0.1:1/\">link</a>",
        "AT&T &amp; &lt;x&gt;",
        "<!-- hidden -->shown",
        "<table><tr><td>1</td></tr></table>",
        "<p>two  blanks</p>",
    };
}

// A picture on the local disk that a label reading markup would show.
class Picture {
public:
    Picture()
    {
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(Qt::red);
        path = dir.filePath("red.png");
        EXPECT_TRUE(img.save(path));
    }
    QTemporaryDir dir;
    QString path;
};

bool anyRed(QWidget* w) { return testsupport::redPixels(w) > 0; }

TEST(PlainText, TheLabelShowsAndReadsOutItsTextAsItStands)
{
    Picture picture;
    for (const QString& text : markupTexts(picture.path)) {
        SCOPED_TRACE(text.toStdString());
        QWidget window;
        auto* label = new plat::Label(text, &window);
        label->resize(400, 120);
        window.resize(400, 120);
        window.show();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(accessibleName(label), text);
        // Nothing of it drawn as markup: no picture, no red.
        EXPECT_FALSE(anyRed(label));
    }
}

TEST(PlainText, ALabelMadeWithoutTheClassIsPlainOnceShown)
{
    Picture picture;
    const QString text = "<img src=" + picture.path + "><font color=red>99</font>";
    QWidget window;
    auto* bare = new QLabel(text, &window);
    bare->resize(300, 100);
    auto* rich = new QLabel(&window);
    rich->setTextFormat(Qt::RichText);   // asked for by name: left as it is
    window.show();
    EXPECT_EQ(bare->textFormat(), Qt::PlainText);
    EXPECT_EQ(accessibleName(bare), text);
    EXPECT_FALSE(anyRed(bare));
    EXPECT_EQ(rich->textFormat(), Qt::RichText);
}

TEST(PlainText, TheMessageBoxAndTheInputBoxShowTheirTextsAsTheyStand)
{
    Picture picture;
    for (const QString& text : markupTexts(picture.path)) {
        SCOPED_TRACE(text.toStdString());
        QString shown, read;
        Qt::TextFormat format = Qt::AutoText;
        bool red = true;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            shown = label->text();
            format = label->textFormat();
            read = accessibleName(label);
            red = anyRed(box);
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(plat::msgBox(text, plat::vbOKOnly, "Title"), plat::vbOK);
        EXPECT_EQ(shown, text);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(read, text);
        EXPECT_FALSE(red);

        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown.clear();
            for (QLabel* l : dialog->findChildren<QLabel*>())
                if (l->text() == text) {
                    shown = l->text();
                    format = l->textFormat();
                }
            dialog->setTextValue("typed");
            dialog->accept();
        });
        EXPECT_EQ(plat::inputBox(text, "Title", "default"), "typed");
        EXPECT_EQ(shown, text);
        EXPECT_EQ(format, Qt::PlainText);
    }
}

TEST(PlainText, TheFormsForWidgetsThatReadMarkupShowTheTextAsItStands)
{
    Picture picture;
    QStringList texts = markupTexts(picture.path);
    texts << "  leading and trailing  " << "AT&T [*] done";
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // As HTML (a chart's title): read back, the same characters.
        QTextDocument doc;
        doc.setHtml(plat::htmlOf(text));
        EXPECT_EQ(doc.toPlainText(), text);
        // As a tool tip.
        QTextDocument tip;
        ASSERT_TRUE(Qt::mightBeRichText(plat::toolTipOf(text)));
        tip.setHtml(plat::toolTipOf(text));
        EXPECT_EQ(tip.toPlainText(), text);
        // As a caption with mnemonics: every "&" shows.
        QCheckBox box(plat::withoutMnemonics(text));
        EXPECT_EQ(accessibleName(&box), text);
        // As a window title.
        QWidget w;
        w.setWindowTitle(plat::windowTitleOf(text));
        w.show();
        ASSERT_NE(w.windowHandle(), nullptr);
        EXPECT_EQ(w.windowHandle()->title(), text);
    }
    EXPECT_EQ(plat::htmlOf("a\nb"), "a<br>b");
}

} // namespace
