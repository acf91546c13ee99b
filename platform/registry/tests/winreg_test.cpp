// The Windows registry functions over the store.
#include <unistd.h>

#include <cstring>

#include "temp_registry.h"

namespace {

// Exercises the Windows-style calls against the fixture's own database, checking Windows error
// codes, buffer sizes and handles rather than the store's statuses. The first test takes one key
// through its whole life, closing and reopening it so that what is read back comes from the store.
// The second starts with no database file and shows that opening leaves it that way while creating
// a key makes it.
class WinReg : public TempRegistry {};

TEST_F(WinReg, CreateSetQueryEnumerateDelete) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "Test.Thing\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // Test.Thing is created on the way, but the disposition speaks for the last key of the path.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const char text[] = "hello";
    EXPECT_EQ(
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    DWORD number = 0xDEADBEEF;
    EXPECT_EQ(RegSetValueEx(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                            sizeof number),
              ERROR_SUCCESS);
    // A REG_DWORD has to be four bytes long; two are refused.
    EXPECT_EQ(RegSetValueEx(key, "Bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 2),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "test.thing\\sub", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null buffer asks only for type and size. The answer is 6: five letters and the terminating
    // zero that sizeof text included when writing.
    EXPECT_EQ(RegQueryValueEx(key, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);
    char small[3];
    // The size goes in as capacity and comes out as length, so it is set again before each call.
    // Here 3 goes in and the needed 6 comes out with ERROR_MORE_DATA.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key, "", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    char buf[16];
    size = sizeof buf;
    // A null name and an empty one both mean the default value.
    EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "hello");
    DWORD got = 0;
    size = sizeof got;
    EXPECT_EQ(RegQueryValueEx(key, "NUMBER", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(got, 0xDEADBEEFu);
    // The handle was opened with KEY_READ and the deletion still succeeds, so the requested access
    // does not limit it.
    EXPECT_EQ(RegDeleteValue(key, "Number"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "Number"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Test.Thing", 0, KEY_READ, &key), ERROR_SUCCESS);
    char name[8];
    DWORD name_size = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Sub");
    EXPECT_EQ(name_size, 3u);
    // On success the count leaves out the terminating zero, but the capacity must include it:
    // "Sub" needs 4, so 3 is too small.
    name_size = 3;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    name_size = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(key, 1, name, &name_size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    // Emptying a key keeps it.
    EXPECT_EQ(RegDeleteTree(key, nullptr), ERROR_SUCCESS);
    name_size = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    // Given a subkey name, the call removes that key too, whereas a null name only empties the key
    // behind the handle.
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "Test.Thing"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Test.Thing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "Test.Thing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinReg, RootsAreSeparateAndAMissingDatabaseIsNotFound) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(access(db().c_str(), F_OK), -1);  // opening creates nothing
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Test", 0, nullptr, 0, KEY_WRITE, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The same path exists only under HKEY_CURRENT_USER, so the other two roots must not find it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Software\\Test", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace
