/*
 * Builds tar archives in memory as one string, each member a 512-byte header followed by its
 * content, filled up with zeros to a whole block. A header is written field by field over zeros
 * and then sealed with its checksum, which must come last because it sums the other bytes. The
 * fuller overload settles what must stand ahead of a member (a long-name member or pax records)
 * and which bytes are stored, then writes them in that order. Sparse members store only their data
 * regions, with a map where the format wants it.
 */
#include "tests/support/tar_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qmt3642 {

namespace {

constexpr std::size_t block = 512;

// Writes width - 1 digits and leaves the field's last byte zero: 0644 in 8 bytes is "0000644" and
// a zero. The value must fit those digits, so a 12-byte size must stay below 8 GiB.
void octal(std::string& header, std::size_t at, std::size_t width, unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), value);
    std::memcpy(header.data() + at, text, width - 1);
}

void pad(std::string& archive, std::size_t size)
{
    // The outer remainder makes a size already on a block boundary add nothing; 700 bytes get 324
    // zeros.
    archive.append((block - size % block) % block, '\0');
}

std::string member_header(const std::string& path, std::size_t size, char type = '0', const std::string& link = {},
                          bool gnu = false)
{
    std::string header(block, '\0');
    std::memcpy(header.data(), path.data(), std::min<std::size_t>(path.size(), 100));
    octal(header, 100, 8, 0644);
    octal(header, 108, 8, 0);
    octal(header, 116, 8, 0);
    octal(header, 124, 12, size);
    octal(header, 136, 12, 0);
    header[156] = type;
    std::memcpy(header.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
    // GNU's magic and version are "ustar  \0"; POSIX's "ustar\0" "00".
    std::memcpy(header.data() + 257, gnu ? "ustar  " : "ustar", gnu ? 8 : 6);
    if (!gnu) {
        std::memcpy(header.data() + 263, "00", 2);
    }
    return header;
}

// The checksum, once every other field is in.
void seal(std::string& header)
{
    // The sum counts its own field as eight spaces; the eighth byte stays a space after the digits
    // and their zero.
    std::memset(header.data() + 148, ' ', 8);
    unsigned long sum = 0;
    for (const char c : header) {
        // Where char is signed, bytes above 127, as in a UTF-8 name, would otherwise be
        // subtracted.
        sum += static_cast<unsigned char>(c);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06lo", sum);
    std::memcpy(header.data() + 148, checksum, 7);
}

void add_member(std::string& archive, std::string header, const std::string& content)
{
    seal(header);
    archive += header;
    archive += content;
    pad(archive, content.size());
}

// A pax record, "LENGTH key=value\n", its length counting itself.
std::string pax_record(const std::string& key, const std::string& value)
{
    // The 3 are the space, '=' and newline. With rest = 98 the loop passes 99 and 100 and stops at
    // 101, since the third digit lengthens the record too.
    const std::size_t rest = key.size() + value.size() + 3;
    std::size_t length = rest + 1;
    while (std::to_string(length).size() + rest != length) {
        ++length;
    }
    std::string record = std::to_string(length);
    record += ' ';
    record += key;
    record += '=';
    record += value;
    record += '\n';
    return record;
}

std::string stored_regions(const tar_entry& m)
{
    std::string stored;
    for (const auto& [at, length] : m.regions) {
        // Regions must lie within the content: substr throws for an offset past its end and
        // shortens a length that runs over, which would then disagree with the map.
        stored += m.content.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    }
    return stored;
}

// GNU tar ends each map with an empty region at the file's end.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sparse_map(const tar_entry& m)
{
    auto map = m.regions;
    map.emplace_back(m.content.size(), 0);
    return map;
}

}  // namespace

std::string tar_archive(const std::vector<std::pair<std::string, std::string>>& members, bool end_blocks)
{
    std::string archive;
    for (const auto& [path, content] : members) {
        add_member(archive, member_header(path, content.size()), content);
    }
    if (end_blocks) {
        archive.append(2 * block, '\0');
    }
    return archive;
}

std::string tar_archive(const std::vector<tar_entry>& members, tar_format format, bool end_blocks)
{
    const bool gnu = format == tar_format::gnu || format == tar_format::gnu_sparse;
    const bool pax = !gnu && format != tar_format::ustar;
    std::string archive;
    for (const tar_entry& m : members) {
        // In ustar, pax and gnu the regions are ignored and the holes are written out as zeros.
        const bool sparse = !m.regions.empty() && format != tar_format::ustar && format != tar_format::pax &&
                            format != tar_format::gnu;
        std::string name = m.path;
        std::string content = sparse ? stored_regions(m) : m.content;
        std::string records;
        if (gnu && m.path.size() > 100) {
            // The extra byte is the zero that ends the name; this member must stand directly
            // before the one it names.
            add_member(archive, member_header("././@LongLink", m.path.size() + 1, 'L', {}, true), m.path + '\0');
        }
        if (pax && m.path.size() > 100) {
            records += pax_record("path", m.path);
        }
        if (sparse && format == tar_format::pax_sparse_00) {
            records += pax_record("GNU.sparse.size", std::to_string(m.content.size()));
            const auto map = sparse_map(m);
            records += pax_record("GNU.sparse.numblocks", std::to_string(map.size()));
            for (const auto& [at, length] : map) {
                records += pax_record("GNU.sparse.offset", std::to_string(at));
                records += pax_record("GNU.sparse.numbytes", std::to_string(length));
            }
        } else if (sparse && format == tar_format::pax_sparse_01) {
            // One region (0, 10) in a file of 1000 bytes gives the list "0,10,1000,0" and a block
            // count of 2.
            const auto map = sparse_map(m);
            std::string list;
            for (const auto& [at, length] : map) {
                if (!list.empty()) {
                    list += ',';
                }
                list += std::to_string(at);
                list += ',';
                list += std::to_string(length);
            }
            records += pax_record("GNU.sparse.size", std::to_string(m.content.size()));
            records += pax_record("GNU.sparse.numblocks", std::to_string(map.size()));
            records += pax_record("GNU.sparse.name", m.path);
            records += pax_record("GNU.sparse.map", list);
            name = "./GNUSparseFile.1/" + m.path;
        } else if (sparse && format == tar_format::pax_sparse_10) {
            records += pax_record("GNU.sparse.major", "1");
            records += pax_record("GNU.sparse.minor", "0");
            records += pax_record("GNU.sparse.name", m.path);
            records += pax_record("GNU.sparse.realsize", std::to_string(m.content.size()));
            const auto map = sparse_map(m);
            std::string lines = std::to_string(map.size()) + "\n";
            for (const auto& [at, length] : map) {
                lines += std::to_string(at);
                lines += '\n';
                lines += std::to_string(length);
                lines += '\n';
            }
            // The map fills whole blocks so that the data starts on a boundary; the header's size
            // then counts map and data together.
            pad(lines, lines.size());
            content = lines + content;
            name = "./GNUSparseFile.1/" + m.path;
        }
        if (!records.empty()) {
            add_member(archive, member_header("./PaxHeaders/" + m.path.substr(0, 80), records.size(), 'x'), records);
        }
        std::string header = member_header(name, content.size(), sparse && gnu ? 'S' : m.type, m.link, gnu);
        if (sparse && gnu) {
            // The old GNU header's map: four regions at byte 386, the file's size at 483.
            const auto map = sparse_map(m);
            for (std::size_t k = 0; k < std::min<std::size_t>(map.size(), 4); ++k) {
                octal(header, 386 + 24 * k, 12, map[k].first);
                octal(header, 386 + 24 * k + 12, 12, map[k].second);
            }
            octal(header, 483, 12, m.content.size());
            header[482] = map.size() > 4 ? 1 : 0;
            std::string extension;
            // A map of 26 regions puts 4 in the header, 21 in the first block, flagged 1, and the
            // last in a second, flagged 0.
            for (std::size_t k = 4; k < map.size(); k += 21) {
                // Each further block: 21 regions, then whether another follows.
                std::string more(block, '\0');
                for (std::size_t j = 0; j < 21 && k + j < map.size(); ++j) {
                    octal(more, 24 * j, 12, map[k + j].first);
                    octal(more, 24 * j + 12, 12, map[k + j].second);
                }
                more[504] = k + 21 < map.size() ? 1 : 0;
                extension += more;
            }
            // Sealed only now, as the map fields count in the checksum. The extension blocks stand
            // between header and data and are not in the header's size, so add_member cannot write
            // this member.
            seal(header);
            archive += header + extension + content;
            pad(archive, content.size());
            continue;
        }
        add_member(archive, std::move(header), content);
    }
    if (end_blocks) {
        archive.append(2 * block, '\0');
    }
    return archive;
}

}  // namespace qmt3642
