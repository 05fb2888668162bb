// One page of a document, measured in whole PDF points as displayed.
#ifndef QUENZ_APP_DOCRENDER_PAGE_H
#define QUENZ_APP_DOCRENDER_PAGE_H

namespace quenz_app_docrender {

class bitmap;
class doc;

class page {
public:
    page() = default;
    virtual ~page();
    page(const page&) = delete;
    page& operator=(const page&) = delete;

    // Renders the page scaled to width x height with its top-left corner at
    // (x, y) of a width x height image on a `color` (0xAARRGGBB) background.
    // A new bitmap owned by the caller, or null with the result code of the
    // failure in `code`. The caller has checked that x, y >= 0 and width,
    // height > 0.
    virtual bitmap* get_bitmap(int x, int y, int width, int height, int alpha, unsigned long color,
                               int* code) = 0;

    doc* get_doc() const { return doc_; }
    void set_doc(doc* owner) { doc_ = owner; }
    int get_index() const { return index_; }
    void set_index(int index) { index_ = index; }
    int get_width() const { return width_; }
    void set_width(int width) { width_ = width; }
    int get_height() const { return height_; }
    void set_height(int height) { height_ = height; }
    int get_rotation() const { return rotation_; }
    void set_rotation(int rotation) { rotation_ = rotation; }

private:
    doc* doc_ = nullptr;
    int index_ = 0;
    int width_ = 0;
    int height_ = 0;
    int rotation_ = 0;
};

}  // namespace quenz_app_docrender

#endif
