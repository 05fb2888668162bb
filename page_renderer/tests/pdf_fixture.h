// PDFs for the renderer's tests, written at test time from readable object
// texts with computed cross-reference offsets.
#ifndef QUENZ_APP_DOCRENDER_TESTS_PDF_FIXTURE_H
#define QUENZ_APP_DOCRENDER_TESTS_PDF_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_writer.h"
#include "temp_dir.h"

namespace docrender_test {

using quenz::test::temp_dir;
using quenz_test::build_pdf;
using quenz_test::stream_object;

// One 595 x 842 page with three filled squares (page coordinates, origin at
// the bottom left; image pixels at scale 1, origin at the top left):
//   red   x 100..200, y 642..742  -> pixels x 100..200, y 100..200
//   green x 300..350, y 400..450  -> pixels x 300..350, y 392..442
//   blue  x 400..450, y 100..150  -> pixels x 400..450, y 692..742
std::string coloured_rectangles_pdf();

// `count` pages of the given size, each with a page-number-like mark.
std::string pages_pdf(int count, int width = 595, int height = 842);

// A document of `count` pages in a page tree whose every node lists up to
// `fanout` kids (0: the root lists every page, one flat Kids array), as a
// writer of long documents makes them: each page an object of its own
// with its Parent and its MediaBox, all of them sharing one content
// stream, a red square at x 10..60, y 10..60 (pixels x 10..60, y H-60..H-10
// at scale 1), and the root's Count true. Page i (0-based) is
// (300 + i % 1000) x (400 + i / 1000) points: a page found in the wrong
// place has another size.
std::string page_list_pdf(int count, int fanout);
struct page_list_size {
    int width, height;
};
page_list_size page_list_page_size(int index);

// A document of `count` pages as dense as a writer can make it: a root
// over nodes of 1,000 pages each (the node gives its pages their
// MediaBox), every page an object of its own drawing page_list_pdf's red
// square, packed in object streams (a node's pages in one, the root and
// the nodes in another) that a cross-reference stream lists, each deflated
// over a PNG predictor (Up) whose rows are the streams' fixed-width lines.
// 300,000 pages take less than a byte each. Page i (0-based) is
// dense_page_list_page_size(i): (300 + i / 1000) x 400 points.
std::string dense_page_list_pdf(int count);
page_list_size dense_page_list_page_size(int index);

// A 595 x 842 page turned by /Rotate `rotate` degrees, with the red square
// of coloured_rectangles_pdf.
std::string rotated_page_pdf(int rotate);

// A page with a signed signature field at x 100..250, y 600..750 whose
// appearance is a red seal picture (an image): pixels x 100..250,
// y 92..242. The page content itself is empty.
std::string signed_field_pdf();

// signed_field_pdf's page and seal appearance, with the widget at the
// bottom of a field tree of `levels` fields in which every field lists its
// only child twice: 2^levels paths reach the widget, in a few KB.
std::string doubled_field_tree_pdf(int levels);
// The same tree and seal, the page tree listing first an object no table
// gives: PDFium counts two pages, cannot load the first, and loads the
// page with the seal as the second.
std::string unloadable_first_page_field_tree_pdf(int levels);

// The ways damaged_field_tree_pdf damages one field of the tree: each is
// an object the suite's PDF library refuses to read while PDFium reads it
// leniently and walks on below it.
enum class field_damage {
    stray_bytes,          // four bytes that are no token inside the field
    unclosed_kids,        // its Kids array never closed
    unclosed_dictionary,  // its dictionary never closed
    missing_endobj,       // no endobj after it
    xref_generation,      // the table gives generation 1 for an object written as 0
    xref_offset,          // the table's offset lies a few bytes before the object
    other_header,         // the header at the table's offset names another number
    missing_from_xref,    // the table lists the object as free
    stream,               // a stream where a dictionary belongs
    comment_after_key,    // "/Kid%s [...] >>": the key takes the endobj for its value
};
const char* field_damage_name(field_damage damage);
constexpr field_damage kFieldDamages[] = {
    field_damage::stray_bytes,      field_damage::unclosed_kids,     field_damage::unclosed_dictionary,
    field_damage::missing_endobj,   field_damage::xref_generation,   field_damage::xref_offset,
    field_damage::other_header,     field_damage::missing_from_xref, field_damage::stream,
    field_damage::comment_after_key};

// doubled_field_tree_pdf's document with the field at `level` (0: the one
// Fields lists) damaged by `damage`. With `parents` every field below the
// top names its Parent, and stray bytes go into that entry.
std::string damaged_field_tree_pdf(int levels, field_damage damage, int level, bool parents = false);

// The same doubled tree hung from the page's Annots, its top field a
// widget: PDFium walks it as it loads the page. With `in_fields` the
// AcroForm's Fields list that field too, else there is no AcroForm.
std::string widget_field_tree_pdf(int levels, bool in_fields = false);

// Everyday damage to the page tree or the cross-reference table of an
// honest document, which PDFium and poppler read all the same.
enum class page_damage {
    none,
    missing_kid,    // the page tree lists an object the file does not hold (Count 2)
    non_page_kid,   // the page tree lists a font dictionary after the page (Count 2)
    wrong_count,    // Count 3 over the one page
    early_offsets,  // every offset of the table 3 bytes before its object
    no_table,       // no cross-reference table: startxref points at the trailer
};
const char* page_damage_name(page_damage damage);
constexpr page_damage kPageDamages[] = {page_damage::missing_kid, page_damage::non_page_kid,
                                        page_damage::wrong_count, page_damage::early_offsets,
                                        page_damage::no_table};

// A 300 x 200 page with a black square at x 10..30, y 10..30 of its content
// and one form field: a text widget at x 50..150, y 50..100 whose
// appearance paints a red box (pixels x 50..150, y 100..150 at scale 1);
// damaged by `damage`.
std::string red_widget_pdf(page_damage damage = page_damage::none);

// A page tree whose root and each of `levels` nodes below it list the next
// node twice, with no Count and no page at the bottom: PDFium counts its
// pages by walking 2^levels paths. `form` writes the tree: as it is,
// "open" (the root's dictionary left open, the tree hung below the object
// after it), "open-untyped" (the same, the nodes without a Type),
// "valueless" or "open-array" (the root's last key without a value, or
// with an array left open, and its endobj, untyped nodes after it),
// "escaped" (the key written "/K#69ds"), "string" (a "(" where a key
// belongs, in the second node), "endobj" (a string "(endobj stream)" in
// the second node), "signed" or "decimal" (every kid written "+4 0 R" or
// "4.0 0 R"), "high-white" (bytes 0xFF and 0x80 for the spaces of every
// kid), or "redefined" (each node defined again after the table, listing
// its kid once).
std::string page_dag_pdf(int levels, const std::string& form = "");

// page_dag_pdf's tree (no form) kept in an object stream without a filter
// and listed by a cross-reference stream whose dictionary names `encrypt`
// (an Encrypt dictionary's text) as the document's, unless it is empty.
// `form` writes the stream: as it is, "predicted" (deflated over a PNG
// predictor of its DecodeParms), "junk" (a pair of words that are no
// numbers first among the pairs) or "split" (each node's dictionary left
// open in its member, its Kids in a member of their own after it).
std::string page_dag_object_stream_pdf(int levels, const std::string& encrypt, const std::string& form = "");

// The trees PDFium walks once per path, written so that a reading of the
// bytes misses nodes PDFium reads: a tree of `levels` levels whose every
// node lists the next twice, either a page tree (hostile_tree::pages:
// page_dag_pdf's, no Count and no page) or a field tree
// (hostile_tree::fields: doubled_field_tree_pdf's, the seal's widget at the
// bottom).
enum class hostile_tree { pages, fields };
enum class hostile_form {
    plain,
    // The tree's nodes in an object stream (a cross-reference stream lists
    // them) whose dictionary is written:
    stream_type_escaped,     // "/Type /ObjSt#6d"
    stream_string,           // with a string "(stream)" before its keys
    stream_comment,          // with a comment "%stream" before its keys
    stream_string_count,     // with a string "(/N 1)" before its keys
    stream_string_first,     // with a string "(/First 0)" before its keys
    stream_string_filtered,  // "(stream)" between /First and /Filter, the data deflated
    // Object 10, a node of the tree, behind the header:
    header_comment_obj,     // "10 0 %c<LF>obj"
    header_comment_gen,     // "10 %c<LF>0 obj"
    header_real_number,     // "10.0 0 obj"
    header_signed_gen,      // "10 +0 obj"
    header_real_gen,        // "10 0.0 obj"
    header_large_gen,       // "10 70000 obj"
    header_wrapped_number,  // "-4294967286 0 obj", which PDFium wraps to 10
};
constexpr hostile_form kHostileForms[] = {hostile_form::plain,
                                          hostile_form::stream_type_escaped,
                                          hostile_form::stream_string,
                                          hostile_form::stream_comment,
                                          hostile_form::stream_string_count,
                                          hostile_form::stream_string_first,
                                          hostile_form::stream_string_filtered,
                                          hostile_form::header_comment_obj,
                                          hostile_form::header_comment_gen,
                                          hostile_form::header_real_number,
                                          hostile_form::header_signed_gen,
                                          hostile_form::header_real_gen,
                                          hostile_form::header_large_gen,
                                          hostile_form::header_wrapped_number};
const char* hostile_form_name(hostile_form form);
// Damage that keeps the suite's PDF library from reading the file at all,
// while PDFium reads it through.
enum class table_damage {
    none,
    prev_to_garbage,  // the trailer's /Prev points into an object's text
    early_offsets,    // every offset of the table 5 bytes before its object
};
const char* table_damage_name(table_damage damage);
std::string hostile_tree_pdf(hostile_tree tree, int levels, hostile_form form,
                             table_damage damage = table_damage::none);

// Documents of several 595 x 842 pages of which one costs PDFium work or
// memory without bound, the others honest; each at a small size is the
// honest twin of its costly self. Pages are counted from 0, as the
// renderer's calls count them. Marks, in page coordinates and then in
// pixels at scale 1 (72 dpi, origin at the top left); at scale s every
// pixel figure is multiplied by s (100 pixels wide: s = 100 / 595; 300 dpi:
// s = 300 / 72):
//   every page n (1-based): a black bar x 0..5n, y 822..832
//                           -> pixels x 0..5n, y 10..20
//   every honest page:      a red square x 100..200, y 642..742
//                           -> pixels x 100..200, y 100..200
//   the costly page:        what it costs, where drawn at all, ends in a
//                           blue square x 300..400, y 442..542
//                           -> pixels x 300..400, y 300..400
// A blank page draws in a few milliseconds at 100 pixels wide and in some
// 0.3 s at 300 dpi (most of it filling the bitmap). The costs given below
// are raw PDFium's, measured once on a busy 8-core machine: a guide for
// choosing depths, no target.

// Where empty_subtree_pdf lists its subtree among its two pages.
enum class subtree_place {
    before_pages,   // Kids [subtree, page 1, page 2]: no page can be found
    between_pages,  // Kids [page 1, subtree, page 2]: page 1 is found first
};
// Two honest pages and an empty /Pages subtree of `levels` nodes that each
// list the next node twice, above a last one with no kids: 2^levels paths.
// Every node says Count 0, and the root's Count 2 is true. PDFium counts
// the pages from the root's Count, then looks for a page by walking every
// path of the subtree (FPDF_LoadPage of a page after it): 3 s at 24
// levels, 11 s at 26, more than 100 s at 32.
std::string empty_subtree_pdf(int levels, subtree_place place);

// A document of `pages` pages whose page `widget_page` lists in its Annots
// a widget, in no form's Fields, whose Kids are a field tree of `levels`
// levels, each field listing the next twice: PDFium walks its 2^levels
// paths as the page's form is loaded (FORM_OnAfterLoadPage): 5 s at 24
// levels, 20 s at 26, more than 90 s at 30. The widget has no appearance;
// the page's content draws the blue square. `in_object_stream` keeps the
// tree in a deflated object stream that a cross-reference stream lists. With `other_field` (and two pages or
// more) the document has an AcroForm whose Fields list a text field, its
// widget on the first page other than `widget_page` and painting a green
// square at x 450..550, y 642..742 (pixels x 450..550, y 100..200); else
// it has no AcroForm.
std::string later_widget_tree_pdf(int levels, int pages, int widget_page, bool in_object_stream,
                                  bool other_field = false);

// What doubled_content_pdf's costly page doubles at every level; its
// lowest level paints the blue square, 2^levels times over itself.
enum class doubled_content {
    forms,     // form XObjects, each drawing the next twice: parsed as the page loads
    type3,     // Type3 fonts, each glyph showing the next font's glyph twice in one place
    patterns,  // tiling patterns, each cell filled with the next pattern twice
};
const char* doubled_content_name(doubled_content kind);
// A document of `pages` pages whose page `costly_page` draws `kind`
// doubled `levels` levels deep; at 3 levels an honest twin. Forms cost the
// page's load 3 s and 160 MB at 14 levels, 30 s and 2.5 GB at 18, more
// than 8 GB at 20. Type3 glyphs cost the drawing at 100 pixels wide 1 s at
// 18 levels, 70 s at 24, and at 300 dpi 20 s at 16. Patterns cost the
// drawing at 100 pixels wide 3 s at 8 levels, 20 s at 9, and at 300 dpi
// 3.5 s at 10, more than a minute from 12.
std::string doubled_content_pdf(doubled_content kind, int levels, int pages = 3, int costly_page = 1);

// A document of `pages` pages whose page `costly_page` draws `draws` times
// over the blue square one image of `side` x `side` pixels, 8 bits of an
// indexed blue, every byte 0, deflated twice: a few KB that PDFium inflates
// row by row, side^2 bytes for every drawing, keeping little of it. At
// 300 pixels an honest twin; at 30000 some 2 s a drawing, at 100 pixels
// wide as at 300 dpi.
std::string image_bomb_pdf(int side, int draws = 1, int pages = 3, int costly_page = 1);
// image_bomb_pdf's document drawing its image once, the image's bytes
// written as hexadecimal text (ASCIIHexDecode after the two FlateDecode):
// PDFium inflates the whole text into memory as it draws the page, not as
// it loads it. At 300 pixels an honest twin; at 15000 some 450 MB of text,
// which an address space of 256 MiB refuses within half a second.
std::string hex_image_bomb_pdf(int side, int pages = 3, int costly_page = 1);

// A document of `pages` pages whose page `costly_page` has, after its
// number bar, a content stream of `blanks` spaces and then the blue
// square, deflated twice into a few KB: PDFium inflates the whole stream
// into memory, and copies it, as it loads the page (FPDF_LoadPage). At
// 600 MB the load takes 20 s and 1.2 GB. Under an address-space limit
// below twice the stream's size (and PDFium's own) PDFium aborts the
// process there (SIGABRT, errno ENOMEM), having filled at most the
// stream's size: some 4 to 8 s of CPU here for 600 MB, where touching
// fresh memory costs 6 s per GB.
std::string inflating_content_pdf(std::uint64_t blanks, int pages = 3, int costly_page = 1);

// The annotation of flagged_annotation_pdf.
enum class flagged_kind {
    signature_widget,  // a signed signature field (a document time stamp), its own widget
    field_kid_widget,  // the one widget below a text field
    square,            // a square annotation, no widget
};

// A 595 x 842 page whose content is a green square at x 100..250,
// y 600..750 (pixels x 100..250, y 92..242), with over it an annotation of
// `kind` whose appearance paints the square magenta (204, 51, 153). Its /F
// holds `flags` as written (none when empty), through object 8 with
// `indirect`. `page_entries` go into the page's dictionary. The field (the
// signature's, or the text field above the widget) is named "amount".
std::string flagged_annotation_pdf(flagged_kind kind, const std::string& flags, bool indirect = false,
                                   const std::string& page_entries = "");

// A 300 x 100 page with the text "Seal 2024" in 40 point Helvetica (a
// standard font, drawn with PDFium's built-in font through FreeType) at
// x 20, baseline y 40; and the same in a CJK font that is not embedded
// (PDFium substitutes a system font or its own).
std::string text_pdf();

// A page whose document-open and page-open actions call app.alert.
std::string script_alert_pdf();

// Writes `bytes` to `path`; false on failure.
bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Encrypts `plain` with qpdf (AES-256, user password `user_password`, and
// qpdf's `options` such as "--object-streams=generate"); empty when qpdf
// fails.
std::string qpdf_encrypt(const std::string& plain, const std::string& user_password, const std::string& dir,
                         const std::string& options = "");

}  // namespace docrender_test

#endif
