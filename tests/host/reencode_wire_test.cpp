// The re-encoding's wire form, by which the page's re-encoding module hands
// its result to the viewer's module: every field comes back as it went,
// and bytes that are not a whole wire form (cut short, one byte more, a kind
// out of range) give nothing rather than a reading past their end.
#include <gtest/gtest.h>

#include "host/reencode_wire.h"

namespace {

host::Reencoding sample(int which)
{
    host::Reencoding r;
    switch (which) {
    case 0: // a file that goes as it is
        break;
    case 1: // a progressive file re-encoded
        r.header = {host::JpegKind::progressive, 0xC2, 8, 1200, 900, 3};
        r.header.max_h_sampling = 2;
        r.changed = r.reencoded = true;
        r.bytes = {0xFF, 0xD8, 0xFF, 0xD9};
        break;
    case 2: // damaged, turned, trimmed, with libjpeg's words
        r.header = {host::JpegKind::arithmetic, 0xC9, 8, 4000, 3000, 1};
        r.header.max_h_sampling = 1;
        r.header.orientation = 6;
        r.changed = r.reencoded = r.damaged = true;
        r.warning = "Premature end of JPEG file";
        r.orientation_applied = 6;
        r.trimmed_columns = 7;
        r.trimmed_rows = 3;
        r.bytes.assign(70000, 0x5A);
        break;
    case 3: // could not be re-encoded
        r.header = {host::JpegKind::progressive, 0xC2, 12, 10, 10, 3};
        r.failure = "Unsupported JPEG data precision 12";
        break;
    }
    return r;
}

TEST(ReencodeWire, EveryFieldComesBack)
{
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        host::Reencoding sent = sample(which);
        std::optional<host::Reencoding> got = host::reencoding_from_wire(host::reencoding_to_wire(sent));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->header.kind, sent.header.kind);
        EXPECT_EQ(got->header.frame_marker, sent.header.frame_marker);
        EXPECT_EQ(got->header.precision, sent.header.precision);
        EXPECT_EQ(got->header.width, sent.header.width);
        EXPECT_EQ(got->header.height, sent.header.height);
        EXPECT_EQ(got->header.components, sent.header.components);
        EXPECT_EQ(got->header.orientation, sent.header.orientation);
        EXPECT_EQ(got->header.max_h_sampling, sent.header.max_h_sampling);
        EXPECT_EQ(got->changed, sent.changed);
        EXPECT_EQ(got->reencoded, sent.reencoded);
        EXPECT_EQ(got->damaged, sent.damaged);
        EXPECT_EQ(got->warning, sent.warning);
        EXPECT_EQ(got->failure, sent.failure);
        EXPECT_EQ(got->orientation_applied, sent.orientation_applied);
        EXPECT_EQ(got->trimmed_columns, sent.trimmed_columns);
        EXPECT_EQ(got->trimmed_rows, sent.trimmed_rows);
        EXPECT_EQ(got->bytes, sent.bytes);
    }
}

TEST(ReencodeWire, BytesThatAreNoWholeFormGiveNothing)
{
    std::vector<uint8_t> wire = host::reencoding_to_wire(sample(2));
    for (size_t cut = 0; cut < wire.size(); cut += cut < 100 ? 1 : 997)
        EXPECT_FALSE(host::reencoding_from_wire(std::span<const uint8_t>(wire.data(), cut))) << cut;
    std::vector<uint8_t> longer = wire;
    longer.push_back(0);
    EXPECT_FALSE(host::reencoding_from_wire(longer));
    std::vector<uint8_t> bad_kind = wire;
    bad_kind[0] = 0x7F;
    EXPECT_FALSE(host::reencoding_from_wire(bad_kind));
    // A length that runs past the end (the warning's, here all ones).
    std::vector<uint8_t> huge = wire;
    for (int i = 0; i < 4; ++i)
        huge[48 + i] = 0xFF;
    EXPECT_FALSE(host::reencoding_from_wire(huge));
}

} // namespace
