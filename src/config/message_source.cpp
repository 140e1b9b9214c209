/*
 * Turns an event source number into the file name of its message module: it fetches the
 * ';'-separated description, splits it and checks that it is complete. A file field that starts
 * with '#' takes a second lookup in the text table. The output is emptied first, so a failure at
 * any step leaves an empty name and returns false.
 */
#include "config/message_source.h"

namespace kelm {

const WChar kBuiltInSourceSpec[] = u"EventViewer;evviewres.dll;245;";

namespace {

// The description of the source: built in for 0 and 100, else the table's
// #DEF_CC_EVTLOG_SRC<source>. False when there is none.
bool GetSourceSpec(TextResourceTable *table, int32_t source, WChar *spec) {
  if (source == 0 || source == 100) return WCopy(spec, kPathChars, kBuiltInSourceSpec) > 0;
  WChar key[64];
  WFormat(key, 64, u"#DEF_CC_EVTLOG_SRC%d", source);
  return GetTextValue(table, key, spec, kPathChars) > 0;
}

}  // namespace

void ParseMessageSourceSpec(const WChar *spec, MessageSourceSpec *out) {
  out->name[0] = 0;
  out->fileName[0] = 0;
  out->number = -1;
  if (!spec) return;
  int field = 0;
  const WChar *start = spec;
  for (const WChar *p = spec; *p; ++p) {
    // A field counts once its ';' is reached: "a;b;7;" sets the number to 7, while "a;b;7" leaves
    // it at -1, which NamesModule rejects.
    if (*p != u';') continue;
    size_t length = static_cast<size_t>(p - start);
    ++field;
    if (field == 1) {
      WCopyN(out->name, kSpecFieldChars, start, length);
    } else if (field == 2) {
      WCopyN(out->fileName, kSpecFieldChars, start, length);
    } else if (field == 3) {
      WChar number[kSpecFieldChars];
      WCopyN(number, kSpecFieldChars, start, length);
      out->number = ParseDecimal(number);
    }
    start = p + 1;
  }
}

bool NamesModule(const MessageSourceSpec &spec) { return spec.name[0] && spec.fileName[0] && spec.number >= 0; }

bool MessageModuleFileName(TextResourceTable *table, int32_t source, WChar *out) {
  out[0] = 0;
  WChar specText[kPathChars];
  if (!table || !GetSourceSpec(table, source, specText)) return false;
  MessageSourceSpec spec;
  ParseMessageSourceSpec(specText, &spec);
  if (!NamesModule(spec)) return false;
  if (spec.fileName[0] == u'#')
    GetTextValue(table, spec.fileName, out, kPathChars);
  else
    WCopy(out, kPathChars, spec.fileName);
  return out[0] != 0;
}

}  // namespace kelm
