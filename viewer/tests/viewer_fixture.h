// What the viewer's tests share: a Qt application on the offscreen platform, temporary folders,
// a class registry of their own with Orvela registered in it, and ways to click like a user.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QTest>

#include "automation/testing/tempdir.h"
#include "form1.h"
#include "registry/registry.h"
#include "registry/testing.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}

namespace mailpeek::testing {

namespace fs = std::filesystem;

inline const std::string kOrvelaLibrary = std::string(BUILD_LIB_DIR) + "/liborvela.so";
inline const std::string kRegsvr = std::string(BUILD_BIN_DIR) + "/regsvr";

inline void EnsureApplication() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "viewer_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// A folder of the test's own, removed with everything in it when the test ends.
class TempDir : public automation::testing::TempDir {
  public:
    TempDir() : automation::testing::TempDir("mailpeek-test") {}
    QString qpath() const { return QString::fromStdString(path().string()); }
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Lines joined with CRLF, as messages are stored.
inline std::string Crlf(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// Points the class registry at a database of the test's own (and back when the test ends).
class TestRegistry {
  public:
    TestRegistry() : registry_("mailpeek-test") {}
    // Registers a server library with bin/regsvr; true when regsvr succeeded.
    bool Register(const std::string& library) {
        std::string command = "'" + kRegsvr + "' '" + library + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    const fs::path& folder() const { return registry_.path(); }

  private:
    registry::testing::TempRegistry registry_;
};

// A shown window over one drive (a test folder), whose message boxes are recorded.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_FALSE(drive_.path().empty());
    }
    // Whether the window's class registry holds the message library.
    enum class Library { kRegistered, kNotRegistered };

    // Makes the window, registering the library first unless told not to.
    void Open(Library library = Library::kRegistered) {
        if (library == Library::kRegistered) {
            if (!fs::exists(kOrvelaLibrary)) FAIL() << kOrvelaLibrary << " is not built";
            ASSERT_TRUE(registry_.Register(kOrvelaLibrary));
        }
        form_ = std::make_unique<Form1>(std::vector<Drive>{{drive_.path().string(), "testfs"}});
        form_->SetMessageBox(
            [this](const QString&, const QString& text) { boxes_.push_back(text); });
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override { form_.reset(); }

    // Clicks the file of that name in File1 with the mouse.
    void ClickFile(const QString& name) {
        const auto items = form_->File1()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString() << " is not listed";
        form_->File1()->scrollToItem(items.front());
        const QPoint at = form_->File1()->visualItemRect(items.front()).center();
        QTest::mouseClick(form_->File1()->viewport(), Qt::LeftButton, {}, at);
    }
    // Double-clicks the line of Dir1 that stands for `path`.
    void OpenFolder(const QString& path) {
        QTreeWidgetItem* found = nullptr;
        for (QTreeWidgetItemIterator it(form_->Dir1()); *it; ++it)
            if (FolderList::ItemPath(*it) == path) found = *it;
        ASSERT_NE(found, nullptr) << path.toStdString() << " is not in the folder list";
        form_->Dir1()->scrollToItem(found);
        const QPoint at = form_->Dir1()->visualItemRect(found).center();
        // As the window system delivers one: a click, then the second press as a double click.
        QTest::mouseClick(form_->Dir1()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form_->Dir1()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(form_->Dir1()->viewport(), Qt::LeftButton, {}, at);
    }
    QStringList ComboItems() const {
        QStringList items;
        for (int i = 0; i < form_->Combo1()->count(); ++i) items << form_->Combo1()->itemText(i);
        return items;
    }

    TempDir drive_;
    TestRegistry registry_;
    std::unique_ptr<Form1> form_;
    std::vector<QString> boxes_;
};

// Opens the test's window; ends the test when that failed.
#define OPEN_WINDOW(...)               \
    do {                               \
        Open(__VA_ARGS__);             \
        if (HasFatalFailure()) return; \
    } while (0)

}  // namespace mailpeek::testing
