// Writes a one-page PDF with Qt's own writer (QPdfWriter), as every Qt
// program that prints to PDF does, for the tests that open such documents:
//
//   qt_pdf_document OUT.pdf
//
// Run it with QT_QPA_PLATFORM=offscreen where there is no display.
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qt_pdf_document OUT.pdf\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Written by QPdfWriter"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        std::fputs("qt_pdf_document: cannot write the document\n", stderr);
        return 1;
    }
    painter.setFont(QFont(QStringLiteral("Sans"), 20));
    painter.drawText(QPointF(72, 120), QStringLiteral("Written by QPdfWriter"));
    painter.fillRect(QRectF(72, 200, 220, 60), Qt::blue);
    return painter.end() ? 0 : 1;
}
