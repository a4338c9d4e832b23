#pragma once
// The reading routes the picture fuzzer reaches: the first input byte picks the file
// name (and so the route), the rest is the file. The seed maker and the replay of
// saved crashes use the same list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictureio/formats.h"

namespace pictorix::fuzz {

// The first extension of every format that has a route by extension, in table
// order, then the first last-resort extension of every format that has them (but EPS:
// what only that route reads goes to Ghostscript, a program of its own, which would
// be started for every input), then one that no format claims, which takes the route
// by content.
inline const std::vector<std::string>& RouteExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list;
        for (const PictureFormat& format : Formats())
            if (!format.extensions.empty() && format.read) list.push_back(format.extensions.front());
        for (const PictureFormat& format : Formats())
            if (!format.lastResortExtensions.empty() && format.read && format.name != "EPS")
                list.push_back(format.lastResortExtensions.front());
        list.push_back(".dat");
        return list;
    }();
    return extensions;
}

inline const std::string& RouteExtension(std::uint8_t selector) {
    const std::vector<std::string>& extensions = RouteExtensions();
    return extensions[selector % extensions.size()];
}

// The selector byte of an extension (lower case, with its dot): the route of the
// format that claims it, or its own last-resort route, the route by content for any
// other.
inline std::uint8_t RouteSelector(const std::string& extension) {
    const std::vector<PictureFormat> formats = Formats();
    const PictureFormat* format = FindFormatByExtension(formats, extension);
    const std::string& route = format ? format->extensions.front() : extension;
    const std::vector<std::string>& extensions = RouteExtensions();
    for (std::size_t i = 0; i + 1 < extensions.size(); ++i)
        if (extensions[i] == route) return static_cast<std::uint8_t>(i);
    return static_cast<std::uint8_t>(extensions.size() - 1);
}

}  // namespace pictorix::fuzz
