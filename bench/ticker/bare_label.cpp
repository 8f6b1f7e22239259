// The live benchmark's floor: a bare label of the strip's face, size and colours,
// showing the next 98 characters of a fixed text on a 75 ms timer, and writing each
// tick's time on the steady clock (microseconds) to its error output as the ticker
// does ("tick N").
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare ticker label");
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setFixedSize(794, 16);
    QLabel label(&window);
    label.setTextFormat(Qt::PlainText);
    label.setGeometry(0, 0, 793, 17);
    label.setAutoFillBackground(true);
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(0, 0xC0, 0));
    label.setPalette(pal);
    QFont f(QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    label.setFont(f);
    window.move(33, 400);
    window.show();

    QString text;
    for (int i = 0; i < 20; ++i) text += QString("S%1X 123.45  +.25   ").arg(i, 5, 10, QChar('0'));
    text += " . . . DOW 10500.5  -25.5   NASDAQ 2000.25  +12   S&P500 1400  0 . . . ";
    int start = 1;
    QTimer timer;
    timer.setInterval(75);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        std::fprintf(stderr, "tick %lld\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count()));
        ++start;
        label.setText((text.mid(start - 1) + text.left(171)).left(98));
        if (start > text.size()) start = 1;
    });
    timer.start();
    return app.exec();
}
