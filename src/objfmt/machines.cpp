// The machine table: every COFF machine magic the tool knows, with its
// description. Rows of equal magic are told apart by their order (the TI
// magics 0xC1 and 0xC2 carry one row per processor family).
#include "objfmt/machines.h"

#include "objfmt/modhdr.h"

const machine_t coff_machines[machine_rows] = {
    {0x0000, "Unknown COFF machine"},
    {0x0088, "Motorola 68000 w/o TV"},
    {0x0089, "Motorola 68000 with TV"},
    {0x0092, "TMS320C5"},
    {0x00C1, "TMS320C6, level 1"},
    {0x00C1, "TMS320C54, level 1"},
    {0x00C1, "TMS320C55, level 1"},
    {0x00C2, "TMS320C6, level 2"},
    {0x00C2, "TMS320C54, level 2"},
    {0x00C2, "TMS320C55, level 2"},
    {0x00C2, "TMS470, level 2"},
    {0x0101, "pdp11 UNIX-rt ldp"},
    {0x0105, "pdp11 overlay"},
    {0x0107, "pdp11/pre System V vax executable"},
    {0x0108, "pdp11/pre System V vax pure executable"},
    {0x0109, "pdp11 seperate I&D"},
    {0x011F, "pdp11 kernel overlay"},
    {0x0140, "big-endian-mips III"},
    {0x0142, "little-endian-mips III"},
    {0x0143, "Basic-16 with TV"},
    {0x0144, "Intel iAPX 16 w/o TV"},
    {0x0145, "Intel iAPX 16 with TV"},
    {0x0146, "Intel iAPX 20 w/o TV"},
    {0x0147, "Intel iAPX 20 with TV"},
    {0x0148, "x86 w/o TV"},
    {0x0149, "x86 with TV"},
    {0x014A, "Intel 286"},
    {0x014C, "X386MAGIC"},
    {0x014D, "Intel 860"},
    {0x014E, "reserved for Intel"},
    {0x014F, "reserved for Intel"},
    {0x0150, "Motorola 68000 writeable text segments"},
    {0x0151, "Motorola 68000 readonly shareable text segments"},
    {0x0152, "Motorola 68000 demand paged text segments"},
    {0x0154, "I386PTXMAGIC (0524)"},
    {0x0155, "reserved for NSC (0525)"},
    {0x0158, "IBM 370 writeble text segments"},
    {0x0159, "Amdahl 470/580 writable text segments"},
    {0x015A, "reserved for u370 (0532)"},
    {0x015B, "reserved for u370 (0533)"},
    {0x015C, "Amdahl 470/580 readonly sharable text segments"},
    {0x015D, "IBM 370 readonly sharable text segments"},
    {0x0160, "Intel 960 little-endian (read-only text)"},
    {0x0161, "Intel 960 little-endian (read-write text)"},
    {0x0162, "little-endian-mips I"},
    {0x0163, "big-endian-mips II"},
    {0x0164, "reserved for Zilog (0544)"},
    {0x0165, "reserved for Zilog (0545)"},
    {0x0166, "Windows CE COFF for MIPS"},
    {0x0168, "3B20 executable, no TV"},
    {0x0169, "3B20 executable with TV"},
    {0x0170, "WE 32000, no TV"},
    {0x0171, "WE 32000 with TV"},
    {0x0172, "reserved for WE 32000"},
    {0x0175, "I386AIXMAGIC"},
    {0x0178, "VAX 11/780 and VAX 11/750 writeable text segments"},
    {0x017D, "VAX 11/780 and VAX 11/750 readonly sharable text segments"},
    {0x0184, "Windows NT COFF for Alpha AXP"},
    {0x0198, "IBM RT writeable text segments"},
    {0x019D, "IBM RT readonly sharable text segments"},
    {0x019F, "IBM RT readonly text segments and TOC"},
    {0x01A2, "Windows CE COFF for SH3"},
    {0x01A6, "Windows CE COFF for SH4"},
    {0x01C0, "Windows CE COFF for ARM"},
    {0x01C2, "Windows CE COFF for ARMI"},
    {0x01D8, "IBM R2 writeable text segments"},
    {0x01DD, "IBM R2 readonly sharable text segments"},
    {0x01DF, "IBM R2 readonly text segments and TOC"},
    {0x01F0, "Windows NT COFF for PowerPC"},
    {0x0500, "Hitachi SH GNU COFF (big endian)"},
    {0x0550, "Hitachi SH GNU COFF (little endian)"},
    {0x0200, "Windows-64 COFF (IA-64)"},
    {0x0A00, "ARM COFF (little endian)"},
    {0x8300, "Hitachi H8/300 GNU COFF"},
    {0x8301, "Hitachi H8/300H GNU COFF"},
    {0x8302, "Hitachi H8S GNU COFF"},
    {0x8500, "Hitachi H8/500 GNU COFF"},
    {0x8000, "Zilog's Z8 COFF"},
    {0x8001, "Zilog's Z8/DSP COFF"},
    {0x808C, "Zilog's Z8/Z89C00 COFF"},
    {0x8180, "Zilog's Z180 COFF"},
    {0x8380, "Zilog's Z380 COFF"},
    {0x8462, "Zilog's Z89462 COFF"},
    {0x8C00, "Zilog's Z89C00/Z8PLUS COFF"},
    {0x8C25, "Zilog's Z89C25 COFF"},
    {0x8C50, "Zilog's Z89C50/Z02000/Z8DSP COFF"},
    {0x8E00, "Zilog's Z8/RISC COFF"},
    {0x0183, "DEC Alpha"},
    {0x0185, "DEC Alpha BSD"},
    {0x8664, "Windows AMD64"},
    // Windows on ARM, after the original rows so that every earlier lookup
    // finds what it found before.
    {0x01C4, "ARM Thumb-2 (ARMNT)"},
    {0xAA64, "ARM64"},
    {0xA641, "ARM64EC"},
    {0xA64E, "ARM64X"},
};

// Every rule of the tool that names particular machines beyond their
// description; a machine not listed has none of them.
const machine_rule_t machine_rules[] = {
    {0x00C1, mr_wanted},                                // TI, family from the target id
    {0x00C2, mr_wanted},                                // TI, family from the target id
    {0x014C, mr_wanted | mr_pe},                        // i386
    {0x014D, mr_wanted},                                // Intel 860
    {0x0150, mr_wanted | mr_big_endian},                // Motorola 68000
    {0x0151, mr_big_endian},                            // Motorola 68000, shared text
    {0x0152, mr_big_endian},                            // Motorola 68000, demand paged
    {0x0088, mr_big_endian},                            // Motorola 68000 w/o TV
    {0x0089, mr_big_endian},                            // Motorola 68000 with TV
    {0x0166, mr_wanted | mr_keeps_leading},             // MIPS, Windows CE
    {0x01A2, mr_wanted},                                // SH3, Windows CE
    {0x01A6, mr_wanted},                                // SH4, Windows CE
    {0x01C0, mr_wanted | mr_keeps_leading},             // ARM, Windows CE
    {0x01DF, mr_wanted | mr_keeps_leading | mr_big_endian},  // XCOFF
    {0x01F0, mr_wanted},                                // PowerPC, Windows NT
    {0x0500, mr_wanted | mr_big_endian},                // SH, GNU COFF big-endian
    {0x0550, mr_wanted},                                // SH, GNU COFF little-endian
    {0x8300, mr_wanted | mr_big_endian},                // H8/300
    {0x8301, mr_wanted | mr_big_endian},                // H8/300H
    {0x8302, mr_wanted | mr_big_endian},                // H8S
    {0x8000, mr_big_endian},                            // Z8
    {0x8001, mr_big_endian},                            // Z8/DSP
    {0x808C, mr_big_endian},                            // Z8/Z89C00
    {0x8E00, mr_big_endian},                            // Z8/RISC
    {0x8664, mr_wanted | mr_pe},                        // AMD64
    // Aligned words and halfwords of code: skipping leading zero bytes would
    // start a pattern inside an instruction, as it would for Windows CE ARM.
    {0x01C4, mr_wanted | mr_keeps_leading | mr_pe},     // ARMNT, Thumb-2
    {0xAA64, mr_wanted | mr_keeps_leading | mr_pe},     // ARM64
    {0xA641, mr_wanted | mr_keeps_leading | mr_pe},     // ARM64EC
    {0xA64E, mr_wanted | mr_keeps_leading | mr_pe},     // ARM64X
};

// The members of an archive mostly share one machine, asked for at every
// probe: the row found last is tried first.
const char *machine_name(uint16_t magic, int32_t n) {
  static const machine_t *last_row = nullptr;
  static int32_t last_n = 0;
  if (last_row != nullptr && last_row->magic == magic && last_n == n)
    return last_row->text;
  int32_t seen = 0;
  for (const machine_t &m : coff_machines) {
    if (m.magic != magic)
      continue;
    if (seen == n) {
      last_row = &m;
      last_n = n;
      return m.text;
    }
    ++seen;
  }
  // Once a TI target id was read, objects of unlisted magics are taken as
  // TI output too.
  return ti_family != 0 ? coff_machines[0].text : nullptr;
}

uint8_t machine_rules_of(uint16_t magic) {
  static const machine_rule_t *last_rule = &machine_rules[0];
  if (last_rule->magic == magic)
    return last_rule->rules;
  for (const machine_rule_t &r : machine_rules)
    if (r.magic == magic) {
      last_rule = &r;
      return r.rules;
    }
  return 0;
}
