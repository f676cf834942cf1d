// The child controls a window description can create: a panel and a shape. They are boxes in
// their window's client area with a look and, for the shape, mouse events.
#pragma once

#include <functional>
#include <string>

#include "ui/colors.h"
#include "ui/types.h"

namespace ui {

class TForm;

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                       int32_t X, int32_t Y)>;
using TMouseMoveEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;

enum TFontStyle : uint32_t {
    fsBold = 1u << 0,
    fsItalic = 1u << 1,
    fsUnderline = 1u << 2,
    fsStrikeOut = 1u << 3
};
using TFontStyles = uint32_t;

struct TFont {
    std::string Name = "MS Sans Serif";
    int32_t Height = -11;  // negative: character height in pixels, as the descriptions give it
    TColor Color = clWindowText;
    int32_t Charset = 1;  // DEFAULT_CHARSET
    TFontStyles Style = 0;
};

// A control: a box in its window's client area, drawn in the order the controls were created.
class TControl : public TObject {
  public:
    TControl(TForm& owner, std::string name) : Owner(owner), Name(std::move(name)) {}

    int32_t Left() const { return Bounds.Left; }
    int32_t Top() const { return Bounds.Top; }
    int32_t Width() const { return Bounds.Width; }
    int32_t Height() const { return Bounds.Height; }
    void SetLeft(int32_t v) { Bounds.Left = v; }
    void SetTop(int32_t v) { Bounds.Top = v; }
    void SetWidth(int32_t v) { Bounds.Width = v; }
    void SetHeight(int32_t v) { Bounds.Height = v; }
    const TRect& BoundsRect() const { return Bounds; }

    // Mouse events reach a control through these; a control without handlers ignores them.
    virtual void MouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}
    virtual void MouseMove(TShiftState, int32_t, int32_t) {}
    virtual void MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}

    TForm& Owner;
    const std::string Name;

  private:
    TRect Bounds;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TControl {
  public:
    using TControl::TControl;

    std::string Caption;
    TColor Color = clBtnFace;
    int32_t TabOrder = 0;
    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    int32_t BevelWidth = 1;
    bool ShowCaption = true;
};

enum TShapeType { stRectangle, stCircle };
enum TPenStyle { psSolid, psDot };

struct TBrush {
    TColor Color = clWhite;
};

struct TPen {
    TColor Color = clBlack;
    int32_t Width = 1;
    TPenStyle Style = psSolid;
};

class TShape : public TControl {
  public:
    using TControl::TControl;

    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
        if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
    }
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override {
        if (OnMouseMove) OnMouseMove(this, shift, x, y);
    }
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
        if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
    }

    TShapeType Shape = stRectangle;
    TBrush Brush;
    TPen Pen;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
};

}  // namespace ui
