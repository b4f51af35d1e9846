/*
 * Decides whether a package is a usable backdrop by reading its single book part and running a
 * table of checks on the book frame. Helpers report trouble by throwing PackageFault, which ends
 * the check that called them. checkBook catches around each check, so one failure does not hide
 * those of the next, and checkBackdropPackage catches what prevents the checks from running. The
 * result therefore holds at most one fault from each check.
 */
#include "package/BackdropCheck.h"

#include "package/PackageReader.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kestrelbay::PackageReader {
namespace {

constexpr std::size_t numPartsAt = 0x30;
constexpr std::size_t binaryDataAt = 12; // header and class
constexpr std::size_t boundsSides = 4;   // left, top, right, bottom

// Unwraps an optional from the reader or ends the running check. `at` is the object the fault
// points to, which need not be the one that was read.
template <typename T>
T need(std::optional<T> value, Ref at, const std::string& what) {
    if (!value) {
        fail(offsetOf(at), what);
    }
    return *std::move(value);
}

Ref frameSlot(const Part& part, Ref frame, std::string_view tag, const std::string& owner) {
    const Object* object = objectAt(part, frame);
    // Tested before the slot is looked up, so a wrong kind of object and a missing slot give
    // different messages, both at the frame's offset.
    if (!object || object->kind != ObjectKind::frame) {
        fail(offsetOf(frame), owner + " is not a frame");
    }
    return need(slot(part, frame, tag), frame, owner + " has no " + std::string(tag) + " slot");
}

std::vector<Ref> arrayOf(const Part& part, Ref array, const std::string& what) {
    return need(elements(part, array), array, what + " is not an array");
}

std::u16string textOf(const Part& part, Ref string, const std::string& what) {
    return need(text(part, string), string, what + " is not a string");
}

// integerValue works from the ref alone, with no object to look up, so the fault is placed at the
// frame or array that holds the integer.
std::int32_t integerOf(Ref ref, Ref owner, const std::string& what) {
    return need(integerValue(ref), owner, what + " is not an integer");
}

// Every object is looked at once in each part it plays, however often it is referred to.
class Visited {
public:
    // True only the first time a ref is seen in this role. The role is part of the key, so an
    // object met as a page can still be checked as a block.
    bool first(std::string_view role, Ref ref) { return seen_.emplace(role, ref).second; }

private:
    // The views are not copies of the role text, so roles must outlive the set; the string
    // literals passed here do.
    std::set<std::pair<std::string_view, Ref>> seen_;
};

void checkIdentity(const Part& part, Ref book, BackdropCheck&) {
    const Ref isbnRef = frameSlot(part, book, "isbn", "the book");
    const std::u16string isbn = textOf(part, isbnRef, "the book's isbn");
    const std::u16string prefix(backdropIsbnPrefix.begin(), backdropIsbnPrefix.end());
    if (!isbn.starts_with(prefix)) {
        fail(offsetOf(isbnRef), "the book's isbn does not begin with \"A!:\", so no backdrop "
                                "picker offers it");
    }
    // Counted in UTF-16 units with the prefix included: "A!:" and 12 more characters make 15 and
    // pass, a 13th fails.
    if (isbn.size() > maxIsbnLength) {
        fail(offsetOf(isbnRef),
             "the book's isbn has " + std::to_string(isbn.size()) + " characters, more than 15");
    }
    // The returned texts are dropped; the calls are made for the faults they throw when a title is
    // absent or not a string.
    textOf(part, frameSlot(part, book, "title", "the book"), "the book's title");
    textOf(part, frameSlot(part, book, "shortTitle", "the book"), "the book's short title");
}

void checkPicture(const Part& part, Ref book, BackdropCheck& result) {
    const Ref contentsRef = frameSlot(part, book, "contents", "the book");
    const std::vector<Ref> contents = arrayOf(part, contentsRef, "the book's contents");
    if (contents.empty()) {
        fail(offsetOf(contentsRef), "the book has no contents");
    }
    // Only the first content is examined; further ones have no effect on the result.
    const Ref data = frameSlot(part, contents[0], "data", "the book's first content");
    if (!hasClass(part, data, "picture")) {
        fail(offsetOf(contents[0]),
             "the book's first content is not a 'picture, so no backdrop shows it");
    }
    const Bytes pict = need(binaryData(part, data), data, "the picture is not a binary object");
    // Stored before the size is tested, so a picture of the wrong size is still handed to the
    // caller, with a fault and no orientation. The offset passed along is that of the picture
    // data, past the object's header and class.
    result.picture = PictReader::decodePict(pict, offsetOf(data) + binaryDataAt);
    const BitmapSize size = result.picture->size;
    for (const BackdropOrientation orientation : allOrientations) {
        const BitmapSize expected = targetBitmapSize(orientation);
        // Both sides must match exactly; 365 x 320 is refused although its sides are only swapped.
        if (expected.width == size.width && expected.height == size.height) {
            result.orientation = orientation;
            return;
        }
    }
    fail(offsetOf(data), "the picture is " + std::to_string(size.width) + " x " +
                             std::to_string(size.height) + ", not 320 x 365 or 435 x 250");
}

// Both sides must fit in the same orientation: 320 x 434 passes as portrait, while 400 x 400 fails
// although neither side exceeds 434.
bool fitsScreen(int width, int height) {
    return (width <= screenLongSide && height <= screenShortSide) ||
           (width <= screenShortSide && height <= screenLongSide);
}

void checkBlock(const Part& part, Ref block, int pageWidth, int pageHeight) {
    const Ref boundsRef = frameSlot(part, block, "bounds", "a page block");
    const std::vector<Ref> bounds = arrayOf(part, boundsRef, "a block's bounds");
    // The count has to be settled before the fixed array below is filled by index.
    if (bounds.size() != boundsSides) {
        fail(offsetOf(boundsRef), "a block's bounds are not [left, top, right, bottom]");
    }
    std::int32_t side[boundsSides];
    for (std::size_t i = 0; i < boundsSides; ++i) {
        side[i] = integerOf(bounds[i], boundsRef, "a block's bounds");
    }
    const auto [left, top, right, bottom] = side;
    // Edges may touch the page and a block may be empty: on a 320 x 434 page [0, 0, 320, 434]
    // passes and [0, 0, 321, 434] does not.
    if (left < 0 || top < 0 || left > right || top > bottom || right > pageWidth ||
        bottom > pageHeight) {
        fail(offsetOf(boundsRef), "a block's bounds [" + std::to_string(left) + ", " +
                                      std::to_string(top) + ", " + std::to_string(right) + ", " +
                                      std::to_string(bottom) + "] leave the page");
    }
}

// The Book Reader closes a book whose page is larger than the application area.
void checkLayout(const Part& part, Ref book, BackdropCheck&) {
    const Ref renderingRef = frameSlot(part, book, "rendering", "the book");
    const std::vector<Ref> rendering = arrayOf(part, renderingRef, "the book's rendering");
    if (rendering.empty()) {
        fail(offsetOf(renderingRef), "the book has no page layout");
    }
    // Only the first layout is checked.
    const Ref layout = rendering[0];
    const Ref pageSize = frameSlot(part, layout, "pageSize", "the book's layout");
    // The right and bottom slots serve as width and height, which takes the page to start at 0, 0;
    // left and top are not read.
    const std::int32_t width =
        integerOf(frameSlot(part, pageSize, "right", "the page size"), pageSize, "its right");
    const std::int32_t height =
        integerOf(frameSlot(part, pageSize, "bottom", "the page size"), pageSize, "its bottom");
    // Has to precede the block checks: blocks are measured against the page, so they fit the
    // screen only if the page does.
    if (!fitsScreen(width, height)) {
        fail(offsetOf(pageSize), "the page is " + std::to_string(width) + " x " +
                                     std::to_string(height) +
                                     ", larger than the Newton's 434 x 320 landscape or "
                                     "320 x 434 portrait screen");
    }
    // Pages can share one blocks array. Without this record, 1000 pages sharing 1000 blocks would
    // cost a million block checks.
    Visited visited;
    const Ref pages = frameSlot(part, layout, "pages", "the book's layout");
    for (const Ref page : arrayOf(part, pages, "the book's pages")) {
        if (!visited.first("page", page)) {
            continue;
        }
        const Ref blocks = frameSlot(part, page, "blocks", "a page");
        if (!visited.first("blocks", blocks)) {
            continue;
        }
        for (const Ref block : arrayOf(part, blocks, "a page's blocks")) {
            if (visited.first("block", block)) {
                checkBlock(part, block, width, height);
            }
        }
    }
}

// Newton OS 2.0 can freeze on a table of contents whose entries are not text.
void checkBrowsers(const Part& part, Ref book, BackdropCheck&) {
    // Uses slot instead of frameSlot because a table of contents is optional: an absent or nil
    // slot is no fault.
    const auto browsersRef = slot(part, book, "browsers");
    if (!browsersRef || *browsersRef == nilRef) {
        return;
    }
    Visited visited;
    for (const Ref browser : arrayOf(part, *browsersRef, "the book's browsers")) {
        if (!visited.first("browser", browser)) {
            continue;
        }
        const Ref list = frameSlot(part, browser, "list", "a browser");
        if (!visited.first("list", list)) {
            continue;
        }
        for (const Ref entry : arrayOf(part, list, "a browser's list")) {
            if (!visited.first("entry", entry)) {
                continue;
            }
            const Ref item = frameSlot(part, entry, "item", "a browser entry");
            if (!visited.first("item", item)) {
                continue;
            }
            const Ref data = frameSlot(part, item, "data", "a browser entry's content");
            // Skipping data seen earlier hides nothing, since data that is not text throws at its
            // first visit and ends the check.
            if (visited.first("data", data) && !text(part, data)) {
                fail(offsetOf(entry), "a browser entry is not text");
            }
        }
    }
}

using BookCheck = void (*)(const Part&, Ref, BackdropCheck&);
// The order here is the order of faults in the result. The shared signature is why checks that
// store nothing still take the result.
constexpr BookCheck bookChecks[] = {checkIdentity, checkPicture, checkLayout, checkBrowsers};

void checkBook(std::span<const std::uint8_t> package, BackdropCheck& result) {
    const Directory directory = readDirectory(package);
    const auto isBook = [](const PartEntry& entry) { return entry.type == "book"; };
    const auto books = std::count_if(directory.parts.begin(), directory.parts.end(), isBook);
    // With no book or with two, this throws out of checkBook and none of the checks run. Past it,
    // find_if is sure to find an entry.
    if (books != 1) {
        fail(numPartsAt, "the package has " + std::to_string(books) +
                             " book parts; a backdrop has exactly one");
    }
    const auto entry = std::find_if(directory.parts.begin(), directory.parts.end(), isBook);
    const Part part = readPart(package, *entry);
    const Ref book = frameSlot(part, part.partFrame, "book", "the part frame");
    for (const BookCheck check : bookChecks) {
        // The try sits inside the loop so that a bad isbn, for example, still lets the picture be
        // decoded.
        try {
            check(part, book, result);
        } catch (const PackageFault& fault) {
            result.faults.push_back(fault.fault());
        }
    }
}

} // namespace

BackdropCheck checkBackdropPackage(std::span<const std::uint8_t> package) {
    BackdropCheck result;
    try {
        checkBook(package, result);
    } catch (const PackageFault& fault) {
        // Adds a fault that kept the checks from starting. Exceptions of other types pass on to
        // the caller.
        result.faults.push_back(fault.fault());
    }
    return result;
}

} // namespace kestrelbay::PackageReader
