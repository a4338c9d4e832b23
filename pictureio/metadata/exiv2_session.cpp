/*
 * Sets exiv2 up once per process and sends its log to the innermost Exiv2Messages alive on the
 * calling thread. Collectors nest like a stack: each constructor installs itself after saving the
 * previous one, and its destructor puts that one back, so they must end in reverse order of
 * creation. EncodeExif and DecodeExif convert between exiv2's ExifData and the little-endian block
 * kept in PictureMetadata.
 */
#include "pictureio/metadata/exiv2_session.h"

#include <mutex>

#include <exiv2/exiv2.hpp>

namespace pictorix {

namespace {

// Innermost collector of this thread; while it is null, exiv2's messages are discarded.
thread_local Exiv2Messages* currentMessages = nullptr;

std::mutex xmpToolkitMutex;

// The XMP toolkit calls this to lock and unlock; one process-wide mutex serialises its work across
// threads.
void LockXmpToolkit(void*, bool lock) {
    if (lock)
        xmpToolkitMutex.lock();
    else
        xmpToolkitMutex.unlock();
}

void CollectMessage(int level, const char* text) {
    if (!currentMessages || !text) return;
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (level >= Exiv2::LogMsg::error)
        currentMessages->errors.push_back(std::move(message));
    else
        currentMessages->warnings.push_back(std::move(message));
}

void SetUpExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Messages below warning level are never passed to the handler.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(CollectMessage);
        Exiv2::XmpParser::initialize(LockXmpToolkit, nullptr);
    });
}

// Tags of a TIFF file's first directory that describe that file's pixels and
// storage, or carry blocks PictureMetadata keeps apart (XMP, IPTC, ICC).
bool IsTiffStorageTag(std::uint16_t tag) {
    switch (tag) {
        case 254: case 255: case 256: case 257: case 258: case 259: case 262: case 263: case 266:
        case 273: case 277: case 278: case 279: case 280: case 281: case 284: case 290: case 291:
        case 317: case 320: case 322: case 323: case 324: case 325: case 330: case 338: case 339:
        case 340: case 341: case 347: case 530: case 700: case 33723: case 34377: case 34675:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::uint8_t> EncodeExif(Exiv2::ExifData& exif, bool tiffFile) {
    if (tiffFile) {
        // erase returns the following entry, so the iterator advances only when nothing was
        // removed.
        for (auto it = exif.begin(); it != exif.end();) {
            if (it->groupName() == "Image" && IsTiffStorageTag(it->tag()))
                it = exif.erase(it);
            else
                ++it;
        }
    }
    if (exif.empty()) return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return blob;
}

bool DecodeExif(const std::vector<std::uint8_t>& block, Exiv2::ExifData& exif) {
    exif.clear();
    if (block.empty()) return false;
    try {
        Exiv2::ExifParser::decode(exif, block.data(), static_cast<std::uint32_t>(block.size()));
    } catch (const std::exception&) {
        // A decode that throws part-way leaves nothing behind, so a false result always comes with
        // empty data.
        exif.clear();
    }
    return !exif.empty();
}

// The previous collector is saved before this one replaces it.
Exiv2Messages::Exiv2Messages() : outer_(currentMessages) {
    SetUpExiv2();
    currentMessages = this;
}

Exiv2Messages::~Exiv2Messages() { currentMessages = outer_; }

}  // namespace pictorix
