// Mailpeek: opens Form1 on the current folder, or on the message file named on the command line
// (`mailpeek FILE.eml`, as a file manager starts it), shown as if it had been clicked.
//
// For unattended runs (scripts/run without a display) two options exist:
//   --click-first      clicks the first file of the list once the window is up;
//   --screenshot PATH  saves a picture of the window to PATH and ends the program.
// Failures are then written to the error output instead of a message box.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "form1.h"
#include "registry/objbase.h"

namespace {

// Time for the window system to show the window before it is photographed.
constexpr int kSettleMilliseconds = 700;

// The window as the screen shows it, with the frame that the window manager put around it.
bool SaveScreenshot(QWidget& window, const QString& path) {
    QPixmap picture;
    if (QScreen* screen = window.screen()) {
        const QRect frame = window.frameGeometry();
        picture = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (picture.isNull()) picture = window.grab();
    return picture.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    CoInitialize(nullptr);
    QApplication app(argc, argv);

    QString screenshot;
    QString file;
    bool click_first = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--click-first") == 0) {
            click_first = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else if (argv[i][0] != '-' && file.isEmpty()) {
            file = QFile::decodeName(argv[i]);
        } else {
            std::fprintf(stderr, "usage: mailpeek [--click-first] [--screenshot PATH] [FILE]\n");
            return 2;
        }
    }
    if (!file.isEmpty() && !QFileInfo(file).isFile()) {
        std::fprintf(stderr, "mailpeek: no such file: %s\n", qPrintable(file));
        return 1;
    }

    mailpeek::Form1 form;
    if (click_first || !screenshot.isEmpty()) {
        form.SetMessageBox([](const QString& title, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        });
    }
    form.show();
    if (!file.isEmpty()) {
        QTimer::singleShot(0, &form, [&form, file] { form.OpenFile(file); });
    }

    if (click_first) {
        QTimer::singleShot(0, &form, [&form] {
            if (form.File1()->count() == 0) {
                std::fprintf(stderr, "mailpeek: no message file in %s\n",
                             qPrintable(form.Dir1()->Path()));
                return;
            }
            form.File1()->setFocus();
            form.File1()->setCurrentRow(0);  // a move of the selection clicks the file
        });
    }
    int status = 0;
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(kSettleMilliseconds, &form, [&] {
            if (!SaveScreenshot(form, screenshot)) {
                std::fprintf(stderr, "mailpeek: cannot save %s\n", qPrintable(screenshot));
                status = 1;
            }
            app.quit();
        });
    }
    int result = app.exec();
    CoUninitialize();
    return status ? status : result;
}
