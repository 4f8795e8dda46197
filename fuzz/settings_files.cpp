// The settings files and the login tokens file as the processor and the
// standalone application read them at start.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "content/ContentLicensesStatusHandler.h"
#include "core/PersistanceSettingsHandler.h"
#include "standalone/SystemWideSettingsHandler.h"

AURALITH_FUZZ_TARGET (settings_files)
{
    if (size < 1)
        return 0;

    const auto* text = data + 1;
    const auto length = size - 1;

    // The first byte picks the file and reader, the rest is the content. 0 to 2 write it as it is;
    // 3 enciphers it first.
    switch (data[0] % 4)
    {
        case 0:
        {
            // The default path lies under the private home, so no real settings are overwritten.
            // Each write replaces the previous input's file.
            FuzzFiles::write (PersistanceSettingsHandler::defaultFile(), text, length);
            // Built anew for every input, so no values loaded from an earlier file remain in the
            // object.
            PersistanceSettingsHandler settings (PersistanceSettingsHandler::defaultFile());
            settings.load();
            settings.getNewUpdate();
            break;
        }
        case 1:
        {
            FuzzFiles::write (SystemWideSettingsHandler::defaultFile(), text, length);
            SystemWideSettingsHandler settings;
            settings.load();
            break;
        }
        case 2:
        {
            // Raw bytes where enciphered text belongs, which tests how the reader takes content
            // that does not decipher.
            FuzzFiles::write (ContentLicensesStatusHandler::getTokensFile(), text, length);
            ContentLicensesStatusHandler::loadTokensFile();
            break;
        }
        default:
        {
            // Enciphering the input lets its text reach the parsing behind the cipher, which raw
            // bytes would hardly ever do.
            const auto cipher = FuzzFiles::encipher (text, length);
            FuzzFiles::write (ContentLicensesStatusHandler::getTokensFile(), cipher.getData(), cipher.getSize());
            const auto tokens = ContentLicensesStatusHandler::loadTokensFile();
            // The time stamp comes from the input, so the age calculation has to take whatever
            // value was loaded.
            ContentLicensesStatusHandler::loginAgeInHours (tokens.timeStamp);
            break;
        }
    }
    return 0;
}
