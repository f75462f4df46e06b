// The character-class table record: a CRC over the table's first 128
// elements, written once per process among the pattern lines.
#include "pattern/ctype.h"

#include "core/diag.h"
#include "core/options.h"
#include "core/state.h"
#include "loader/module.h"
#include "loader/names.h"
#include "pattern/writer.h"
#include "support/promem.h"

namespace {

// Consecutive defined bytes from the table's start, up to the next public
// name, the section end or the first relocated byte.
uint32_t table_length(const segdata_t *rec, uint32_t start, uint32_t limit) {
  if (limit > rec->size)
    limit = rec->size;
  uint32_t p = start;
  while (p < limit && rec->mask[p])
    p++;
  return p > start ? p - start : 0;
}

// 128 to 260 elements, or up to 15 zero bytes of padding after 260 elements.
bool valid_length(const segdata_t *rec, uint32_t start, uint32_t len, uint32_t width) {
  if (len < 128 * width)
    return false;
  if (len <= 260 * width)
    return true;
  uint32_t excess = len - 260 * width;
  if (excess >= 16)
    return false;
  const uint8_t *pad = rec->bytes + start + 260 * width;
  for (uint32_t i = 0; i < excess; i++)
    if (pad[i] != 0)
      return false;
  return true;
}

}  // namespace

int32_t write_ctype_record(segdata_t *rec) {
  const name_t *table = ctype_name ? find_name(&rec->publics, ctype_name) : nullptr;
  if (table == nullptr)
    return 0;
  uint32_t start = table->offset;
  uint32_t width = ctype_width == 2 ? 2 : 1;
  uint32_t len = table_length(rec, start, next_name_offset(&rec->publics, start));
  if (!valid_length(rec, start, len, width))
    fatal("ctype is invalid (len=%d/%d)!\n", int(len), int(len / width));
  uint16_t c = crc16(rec->bytes + start, 128 * width);
  out_printf(pat_file, "$%s=%04X %s\n", width == 1 ? "CTYPE" : "CTYPE2", unsigned(c), ctype_name);
  ctype_loaded = false;
  qfree(ctype_name);
  ctype_name = nullptr;
  return 1;
}
