// Profile files: a hostile text file (read as the program reads one from disk) parsed, every
// section and key it names enumerated and read as each kind of value, and the profile saved.
#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "base/util/profile.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        ExeDiskInstall(&archtest::MemDiskProcs());
        return true;
    }();
    (void)s_ready;
    archtest::Disk().Reset();
    archtest::SetFile("/mem/a.ini", archtest::Bytes(data, data + size));
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, u"/mem/a.ini")) {
        HProfSectionEnum sections = ProfileEnumSections(profile);
        while (const char16_t* section = ProfileEnumSectionsNext(sections)) {
            HProfKeyEnum keys = ProfileEnumKeys(profile, section);
            while (const char16_t* key = ProfileEnumKeysNext(keys)) {
                for (unsigned index = 0; index < 3; ++index) {
                    ProfileGetString(profile, section, key, u"", index);
                    ProfileGetInt(profile, section, key, 0, index);
                    ProfileGetUnsigned(profile, section, key, 0, index);
                    ProfileGetFloat(profile, section, key, 0, index);
                }
                ProfileSetUnsigned(profile, section, key, 7, 2);
            }
            HandleClose(keys);
        }
        HandleClose(sections);
        ProfileSave(profile, u"/mem/b.ini");
    }
    HandleClose(profile);
    return 0;
}
