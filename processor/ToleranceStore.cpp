/*
 * Keeps the process-wide tolerance knowledge base and the stem-type alias table taken from it.
 * instance() loads the store once, on its first call. reload() reads the override file from the
 * user data folder and falls back to the built-in data when that file is unread, empty or not a
 * JSON object. setDocument() then rebuilds the lower-cased alias pairs that classifyStemName()
 * scans and keeps the alias object that listStemTypes() lists.
 */
#include "processor/ToleranceStore.h"

#include "NuvraBinaryData.h"
#include "platform/FileKind.h"
#include "platform/UserFolders.h"
#include "processor/ToleranceCodec.h"

namespace nuvra
{
juce::File getToleranceOverridePath()
{
    return platform::UserFolders::getDataFile ("tolerances_current.dat");
}

ToleranceStore& ToleranceStore::instance()
{
    static ToleranceStore store;
    // The comma expression runs reload() inside the static's one-time initialisation, so later
    // calls return the loaded store without reading again.
    static const bool loaded = (store.reload(), true);
    juce::ignoreUnused (loaded);
    return store;
}

void ToleranceStore::reload()
{
    juce::var loaded;
    const auto overrideFile = getToleranceOverridePath();

    // Only a regular file is read, judged on the open file: a FIFO or device put there, even a
    // moment before, would block this thread for good.
    if (overrideFile != juce::File())
    {
        const auto file = platform::readRegularFile (overrideFile, (juce::int64) ToleranceCodec::maxTextBytes);

        // Any other outcome, or an empty file, leaves loaded void, which sends the check below to
        // the built-in data.
        if (file.outcome == platform::RegularFileContents::Outcome::read && file.bytes.getSize() > 0)
            loaded = decodeToleranceData (file.bytes.getData(), (int64_t) file.bytes.getSize());
    }

    if (! isJsonObject (loaded))
        loaded = decodeToleranceData (NuvraBinaryData::genre_tolerances_dat, NuvraBinaryData::genre_tolerances_datSize);

    setDocument (loaded);
}

void ToleranceStore::setDocument (const juce::var& newDocument)
{
    document = newDocument;
    stemTypeAliases = isJsonObject (document) ? getJsonProperty (document, "stem_type_aliases") : juce::var();
    lowerCaseAliases.clear();

    if (auto* aliases = stemTypeAliases.getDynamicObject())
        for (const auto& type : aliases->getProperties())
            if (const auto* words = type.value.getArray())
                for (const auto& word : *words)
                    lowerCaseAliases.emplace_back (type.name.toString(), word.toString().toLowerCase());
}

juce::String ToleranceStore::classifyStemName (const juce::String& name) const
{
    const auto lowerName = name.toLowerCase();
    juce::String result;
    int longest = 0;

    for (const auto& [type, alias] : lowerCaseAliases)
    {
        // Strict greater-than keeps the earlier alias on a tie. For "Bass Gtr", an alias "bass" of
        // four characters beats "gtr" of three.
        if (alias.length() > longest && lowerName.contains (alias))
        {
            result = type;
            longest = alias.length();
        }
    }

    return result;
}

juce::StringArray ToleranceStore::listStemTypes() const
{
    juce::StringArray types;

    if (auto* aliases = stemTypeAliases.getDynamicObject())
    {
        for (const auto& type : aliases->getProperties())
        {
            const auto typeName = type.name.toString();

            if (type.value.isArray() && ! typeName.startsWithChar ('_') && ! typeName.contains ("note"))
                types.add (typeName);
        }
    }

    types.sort (true);
    return types;
}
} // namespace nuvra
