#include "platform/fontfinder.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>

namespace Orvane
{
    namespace
    {
        struct PatternDeleter
        {
            void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
        };
        typedef std::unique_ptr<FcPattern, PatternDeleter> PatternHandle;

        struct ConfigDeleter
        {
            void operator()(FcConfig* config) const { FcConfigDestroy(config); }
        };
        // A configuration of our own, freed after the look-up, rather than the
        // library's global one, which lives (and holds memory) until exit.
        typedef std::unique_ptr<FcConfig, ConfigDeleter> ConfigHandle;

        std::string LookUp(const std::string& family)
        {
            if (family.empty()) return "";
            ConfigHandle config(FcInitLoadConfigAndFonts());
            if (!config) return "";
            PatternHandle pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str())));
            if (!pattern) return "";
            FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
            FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
            FcDefaultSubstitute(pattern.get());
            FcResult result = FcResultNoMatch;
            PatternHandle match(FcFontMatch(config.get(), pattern.get(), &result));
            if (!match || result != FcResultMatch) return "";
            FcChar8* file = nullptr;
            if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return "";
            return reinterpret_cast<const char*>(file);
        }
    }

    std::string FindSystemFont(const std::string& family)
    {
        // Reading the font configuration takes a while, and the default font
        // is asked for again every frame while none can be loaded.
        static std::map<std::string, std::string> answers;
        auto known = answers.find(family);
        if (known != answers.end()) return known->second;
        const std::string file = LookUp(family);
        answers[family] = file;
        return file;
    }
}
