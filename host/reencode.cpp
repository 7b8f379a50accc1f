// The lossless re-encoding: libjpeg reads the coefficients (whatever the
// entropy coding) and writes them again with optimised Huffman tables and
// the file's markers, as jpegtran -optimize does; TurboJPEG's transform
// turns them for the EXIF orientation.
#include "host/reencode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>
// clang-format on

namespace host {

namespace {

// Reads two bytes, high byte first, as JPEG stores its lengths and sizes: 0x01 0x2C gives 300. It
// checks no bounds, so the caller must know that at + 1 lies inside the span.
uint16_t big16(std::span<const uint8_t> b, size_t at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// The Orientation tag of an APP1 Exif segment's payload, or 0.
int exif_orientation(std::span<const uint8_t> p, size_t* value_at = nullptr)
{
    // Fourteen bytes are the six of the Exif signature and the eight of the TIFF header, so the
    // reads of the byte order and of the IFD offset below need no check of their own.
    if (p.size() < 14 || std::memcmp(p.data(), "Exif\0\0", 6) != 0)
        return 0;
    // Offsets inside Exif data count from the TIFF header, not from the start of the payload;
    // value_at adds the six bytes back.
    std::span<const uint8_t> tiff = p.subspan(6);
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 0;
    // Returns 32 bits although it reads 16, so that u32 can shift a half up by 16 without running
    // into an int's sign bit. Neither lambda checks its range; each use below follows a size
    // check.
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? (tiff[at] | tiff[at + 1] << 8) : (tiff[at] << 8 | tiff[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
    };
    uint32_t ifd = u32(4);
    // The order matters: once ifd is known not to exceed the size, the unsigned subtraction cannot
    // wrap. The two bytes asked for hold the entry count.
    if (ifd > tiff.size() || tiff.size() - ifd < 2)
        return 0;
    uint32_t entries = u16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        size_t entry = ifd + 2 + static_cast<size_t>(i) * 12;
        // The entry count comes from the file and may promise more than the segment holds, so each
        // twelve-byte entry is checked before it is read.
        if (entry + 12 > tiff.size())
            return 0;
        // Tag 0x0112 with type 3 (a 16-bit SHORT). Such a value fills the first two bytes of the
        // entry's four-byte value field in either byte order, hence entry + 8.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            uint32_t value = u16(entry + 8);
            // The position is relative to the payload, for patching the tag in place. With the IFD
            // at 8, the first entry is at 10, its value at 18 in the TIFF data and at 24 in the
            // payload. It is given even when the value is out of range, so callers go by the
            // return value.
            if (value_at)
                *value_at = 6 + entry + 8;
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
        }
    }
    return 0;
}

// libjpeg's errors end the job by a jump back; its warnings are kept.
struct ErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to the base, and the callbacks cast
    // it to the whole ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool warned = false;
    char first_warning[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires that error_exit does not return. The jump lands at the setjmp in
// coefficient_pass, and the message's code and parameters stay in the manager, from which
// reencode_for_program words the failure.
void on_error(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

// libjpeg passes -1 for a warning about corrupt data and 0 or more for a trace. A warning does not
// stop the pass; it makes the result count as damaged.
void on_message(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // traces
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    // These say nothing about the data's soundness.
    int code = manager->base.msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM)
        return;
    // Only the first warning is kept, as later ones often follow from it. The buffer has
    // JMSG_LENGTH_MAX bytes, the size format_message expects.
    if (!manager->warned) {
        manager->warned = true;
        (*cinfo->err->format_message)(cinfo, manager->first_warning);
    }
}

// The compressed bytes, kept by the caller: libjpeg's own memory
// destination keeps its growing buffer out of reach when an error ends the
// job part-way, and the caller would free one it has already freed.
struct Output {
    // First for the same reason as in ErrorManager: cinfo->dest is cast back to Output in the
    // three callbacks.
    jpeg_destination_mgr base;
    std::vector<uint8_t> bytes;
    size_t used = 0;
};

constexpr size_t output_step = 1 << 16;

// libjpeg calls this from jpeg_write_coefficients, output_full each time the buffer runs out, and
// output_end from jpeg_finish_compress. Between these calls the vector's size is its room, not the
// amount written.
void output_start(j_compress_ptr cinfo)
{
    auto* out = reinterpret_cast<Output*>(cinfo->dest);
    out->bytes.clear();
    out->used = 0;
    // libjpeg writes a byte before it asks for room: the buffer starts with some.
    try {
        out->bytes.resize(output_step);
    } catch (const std::bad_alloc&) {
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    out->base.next_output_byte = out->bytes.data();
    out->base.free_in_buffer = out->bytes.size();
}

boolean output_full(j_compress_ptr cinfo)
{
    auto* out = reinterpret_cast<Output*>(cinfo->dest);
    // The whole buffer was filled (libjpeg's rule for this call).
    out->used = out->bytes.size();
    try {
        // Doubles the buffer, so the copying stays in proportion to the output: 65536 bytes become
        // 131072, then 262144.
        out->bytes.resize(out->bytes.size() + std::max(output_step, out->bytes.size()));
    } catch (const std::bad_alloc&) {
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    // The resize may have moved the bytes, so libjpeg's write pointer has to be set anew and not
    // merely its count of free bytes.
    out->base.next_output_byte = out->bytes.data() + out->used;
    out->base.free_in_buffer = out->bytes.size() - out->used;
    // TRUE says that there is room again; FALSE would ask libjpeg to suspend the compression.
    return TRUE;
}

void output_end(j_compress_ptr cinfo)
{
    auto* out = reinterpret_cast<Output*>(cinfo->dest);
    // Cuts off the part never written: 131072 bytes with 1000 still free leave 130072. Until this
    // has run, the tail of the vector is no JPEG data.
    out->bytes.resize(out->bytes.size() - out->base.free_in_buffer);
}

// What the libjpeg pass fills in; it outlives the pass, which a jump may
// leave at any point.
struct Pass {
    // Borrowed from the caller; the bytes must stay in place until coefficient_pass returns.
    const uint8_t* input = nullptr;
    size_t input_size = 0;
    bool reset_orientation = false; // the transform that follows turns the picture
    Output output;
    ErrorManager errors;
    // Here rather than in the pass's frame, whose objects a jump may leave
    // with stale values; destroying one that was never made does nothing.
    jpeg_decompress_struct source;
    jpeg_compress_struct target;
};

// Returns false with errors.base's last message when libjpeg gave up.
bool coefficient_pass(Pass& pass)
{
    jpeg_decompress_struct& source = pass.source;
    jpeg_compress_struct& target = pass.target;
    // Zeroed before the setjmp, so that both destroy calls there are harmless even when the error
    // comes before one of the two objects was created.
    std::memset(&source, 0, sizeof(source));
    std::memset(&target, 0, sizeof(target));
    source.err = jpeg_std_error(&pass.errors.base);
    pass.errors.base.error_exit = on_error;
    pass.errors.base.emit_message = on_message;
    target.err = &pass.errors.base;
    // Has to stand before the first libjpeg call that can fail. Code after it must hold no local
    // object with a destructor, since a jump would pass over it.
    if (setjmp(pass.errors.jump)) {
        jpeg_destroy_compress(&pass.target);
        jpeg_destroy_decompress(&pass.source);
        return false;
    }
    jpeg_create_decompress(&source);
    jpeg_mem_src(&source, pass.input, static_cast<unsigned long>(pass.input_size));
    // Markers are dropped unless asked for before the header is read. The limit 0xFFFF is beyond
    // any segment's payload, so COM and APP0 to APP15 are kept whole.
    jpeg_save_markers(&source, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n)
        jpeg_save_markers(&source, JPEG_APP0 + n, 0xFFFF);
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source);
    jpeg_create_compress(&target);
    // Takes over the size, sampling and quantisation tables, without which the coefficients would
    // mean another picture, but not the source's progressive scans or arithmetic coding; the
    // output is therefore sequential with Huffman codes.
    jpeg_copy_critical_parameters(&source, &target);
    target.optimize_coding = TRUE;
    pass.output.base.init_destination = output_start;
    pass.output.base.empty_output_buffer = output_full;
    pass.output.base.term_destination = output_end;
    target.dest = &pass.output.base;
    // Writes the start of the file at once but puts off the frame and the data until
    // jpeg_finish_compress, which leaves the place for the saved markers between the two.
    jpeg_write_coefficients(&target, coefficients);
    // The markers after the ones libjpeg writes itself, as jpegtran keeps them.
    for (jpeg_saved_marker_ptr m = source.marker_list; m; m = m->next) {
        // libjpeg has already written a JFIF or Adobe marker of its own here, so copying the
        // source's would give the file two.
        if (target.write_JFIF_header && m->marker == JPEG_APP0 && m->data_length >= 5 &&
            std::memcmp(m->data, "JFIF", 5) == 0)
            continue;
        if (target.write_Adobe_marker && m->marker == JPEG_APP0 + 14 && m->data_length >= 5 &&
            std::memcmp(m->data, "Adobe", 5) == 0)
            continue;
        size_t at = 0;
        if (pass.reset_orientation && m->marker == JPEG_APP0 + 1 &&
            exif_orientation(std::span<const uint8_t>(m->data, m->data_length), &at) != 0) {
            // The picture is turned upright: its tag says so now.
            bool little = m->data[6] == 'I';
            // Stores 1 as a SHORT in the Exif data's own byte order: 01 00 for II, 00 01 for MM.
            // Only these two bytes change, so the lengths and offsets in the segment still hold.
            m->data[at] = little ? 1 : 0;
            m->data[at + 1] = little ? 0 : 1;
        }
        jpeg_write_marker(&target, m->marker, m->data, m->data_length);
    }
    // The coefficients are read from the source's virtual arrays only now, so the source must not
    // be finished or destroyed before this call.
    jpeg_finish_compress(&target);
    jpeg_destroy_compress(&target);
    jpeg_finish_decompress(&source);
    jpeg_destroy_decompress(&source);
    return true;
}

// Maps the EXIF value to the operation that brings the picture upright, not to the one that
// describes how it was stored. 5 to 8 exchange width and height.
int transform_of(int orientation)
{
    switch (orientation) {
    case 2:
        return TJXOP_HFLIP;
    case 3:
        return TJXOP_ROT180;
    case 4:
        return TJXOP_VFLIP;
    case 5:
        return TJXOP_TRANSPOSE;
    case 6:
        return TJXOP_ROT90;
    case 7:
        return TJXOP_TRANSVERSE;
    case 8:
        return TJXOP_ROT270;
    default:
        return TJXOP_NONE;
    }
}

// The EXIF transform of baseline bytes, or nullopt with `failure` set.
std::optional<std::vector<uint8_t>> turned(const std::vector<uint8_t>& bytes, int orientation,
                                           std::string& failure)
{
    tjhandle handle = tjInitTransform();
    if (!handle) {
        failure = "the transform could not be set up";
        return std::nullopt;
    }
    tjtransform transform;
    std::memset(&transform, 0, sizeof(transform));
    transform.op = transform_of(orientation);
    // A mirrored edge cannot carry a partial MCU losslessly, so it is cut off;
    // reencode_for_program counts what was lost. The markers are copied too, as TJXOPT_COPYNONE is
    // not set.
    transform.options = TJXOPT_TRIM;
    // Null lets TurboJPEG allocate the result, which is why it is copied into a vector and
    // released with tjFree.
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    std::optional<std::vector<uint8_t>> result;
    if (tjTransform(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), 1, &out, &out_size,
                    &transform, 0) == 0)
        result = std::vector<uint8_t>(out, out + out_size);
    else
        failure = tjGetErrorStr2(handle);
    tjFree(out);
    tjDestroy(handle);
    return result;
}

const char* orientation_words(int orientation)
{
    switch (orientation) {
    case 2:
        return "mirrored left to right";
    case 3:
        return "turned 180°";
    case 4:
        return "mirrored top to bottom";
    case 5:
        return "mirrored along its diagonal";
    case 6:
        return "turned 90° clockwise";
    case 7:
        return "mirrored along its other diagonal";
    case 8:
        return "turned 90° anticlockwise";
    default:
        return "left as it is";
    }
}

} // namespace

// Walks the segments up to the first frame header, so an Exif segment counts only when it stands
// before that. The bytes may be just the beginning of a file, as in page.cpp.
JpegHeader read_jpeg_header(std::span<const uint8_t> b)
{
    JpegHeader header;
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8)
        return header;
    header.kind = JpegKind::other;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) {
            ++at; // garbage between segments, as decoders skip it
            continue;
        }
        uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        // SOI, TEM and the restart markers stand alone with no length field, so only the two
        // marker bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            break; // no frame header before the data
        size_t length = big16(b, at + 2);
        if (length < 2)
            break;
        size_t payload = at + 4;
        // The length counts its own two bytes but not the marker: at 2 with length 16, the payload
        // starts at 6 and the next segment at 20.
        size_t end = at + 2 + length;
        bool whole = end <= b.size();
        if (marker == 0xE1 && whole && !header.orientation)
            header.orientation = exif_orientation(b.subspan(payload, length - 2));
        // C4, C8 and CC lie in the range of the frame markers but are no frames: they define
        // Huffman tables, are reserved, and set arithmetic conditioning.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            header.frame_marker = marker;
            if (payload + 6 <= b.size()) {
                header.precision = b[payload];
                header.height = big16(b, payload + 1);
                header.width = big16(b, payload + 3);
                header.components = b[payload + 5];
                // Each component takes three bytes, the second holding the horizontal factor in
                // its high half: 0x22 gives 2. The condition stops at a component the given bytes
                // do not hold in full.
                for (int c = 0; c < header.components && payload + 6 + 3 * c + 2 < b.size(); ++c)
                    header.max_h_sampling = std::max(header.max_h_sampling, b[payload + 7 + 3 * c] >> 4);
            }
            // The remaining frame types, such as the lossless C3, stay JpegKind::other and are not
            // re-encoded.
            if (marker == 0xC0 || marker == 0xC1)
                header.kind = JpegKind::sequential;
            else if (marker == 0xC2)
                header.kind = JpegKind::progressive;
            else if (marker == 0xC9 || marker == 0xCA)
                header.kind = JpegKind::arithmetic;
            return header;
        }
        at = end;
    }
    // No frame header was met, so frame_marker was never set; page.cpp takes a 0 there as a reason
    // to look at the whole file if its first megabyte was full.
    return header;
}

Reencoding reencode_for_program(std::span<const uint8_t> file, const ReencodeOptions& options)
{
    Reencoding result;
    result.header = read_jpeg_header(file);
    const JpegHeader& h = result.header;
    bool coded_otherwise = h.kind == JpegKind::progressive || h.kind == JpegKind::arithmetic;
    bool dct = coded_otherwise || h.kind == JpegKind::sequential;
    // 1 means nothing to turn, and also stands for a file without the tag, whose value is 0.
    int orientation = options.auto_rotate && dct && h.orientation > 1 ? h.orientation : 1;
    // A sequential file is worked on only when it has to be turned; otherwise changed stays unset
    // and the caller goes on with the file it has.
    if (h.precision != 8 || (!coded_otherwise && orientation == 1))
        return result;

    Pass pass;
    pass.input = file.data();
    pass.input_size = file.size();
    pass.reset_orientation = orientation != 1;
    bool written = coefficient_pass(pass);
    if (!written) {
        char text[JMSG_LENGTH_MAX];
        // format_message needs only the err pointer of the object it is given, so a zeroed one
        // serves in place of those the pass has destroyed.
        jpeg_decompress_struct any;
        std::memset(&any, 0, sizeof(any));
        any.err = &pass.errors.base;
        (*pass.errors.base.format_message)(reinterpret_cast<j_common_ptr>(&any), text);
        result.failure = text;
        return result;
    }
    result.bytes = std::move(pass.output.bytes);
    result.changed = true;
    result.reencoded = coded_otherwise;
    result.damaged = pass.errors.warned;
    result.warning = pass.errors.first_warning;

    if (orientation != 1) {
        std::string failure;
        if (auto bytes = turned(result.bytes, orientation, failure)) {
            JpegHeader after = read_jpeg_header(*bytes);
            // The trimmed counts are in the turned picture's terms. A 1600 by 1003 picture with
            // orientation 6 should become 1003 by 1600; if it comes out 992 by 1600, 11 columns
            // and no rows were lost.
            bool swaps = orientation >= 5;
            result.trimmed_columns = (swaps ? h.height : h.width) - after.width;
            result.trimmed_rows = (swaps ? h.width : h.height) - after.height;
            result.orientation_applied = orientation;
            result.bytes = std::move(*bytes);
        } else if (!coded_otherwise) {
            // Nothing else was asked: the file goes as it is.
            result = Reencoding();
            result.header = h;
            result.failure = failure;
        }
    }
    return result;
}

// An empty string means there is nothing to tell, which say() in page.cpp passes over.
std::string reencoding_note(std::string_view shown_name, const Reencoding& r)
{
    if (!r.changed)
        return "";
    std::string line = "kirimon: " + std::string(shown_name);
    if (r.reencoded) {
        const char* what = r.header.frame_marker == 0xCA   ? "progressive and arithmetic-coded"
                           : r.header.frame_marker == 0xC9 ? "arithmetic-coded"
                                                           : "progressive";
        line += std::string(" is ") + what + "; shown from its lossless baseline re-encoding";
        if (r.orientation_applied != 1)
            line += std::string(", ") + orientation_words(r.orientation_applied) +
                    " as its EXIF orientation asks";
    } else if (r.orientation_applied != 1) {
        line += std::string(" is ") + orientation_words(r.orientation_applied) +
                " losslessly, as its EXIF orientation asks";
    } else {
        return "";
    }
    // Eleven columns and one row read "11 columns and 1 row"; a count of zero is left out.
    if (r.trimmed_columns > 0 || r.trimmed_rows > 0) {
        std::string trimmed;
        if (r.trimmed_columns > 0)
            trimmed = std::to_string(r.trimmed_columns) + " column" + (r.trimmed_columns > 1 ? "s" : "");
        if (r.trimmed_rows > 0)
            trimmed += (trimmed.empty() ? "" : " and ") + std::to_string(r.trimmed_rows) + " row" +
                       (r.trimmed_rows > 1 ? "s" : "");
        line += " (" + trimmed + " of a partial MCU at the edge left out)";
    }
    return line;
}

// Damage means that libjpeg warned but still finished; a pass it gave up has its reason in failure
// instead.
std::string damaged_line(std::string_view shown_name, const Reencoding& r)
{
    if (!r.damaged)
        return "";
    std::string line = "kirimon: " + std::string(shown_name) + ": the file is damaged";
    if (!r.warning.empty())
        line += " (libjpeg: " + r.warning + ")";
    return line + "; shown as far as it could be read";
}

} // namespace host
