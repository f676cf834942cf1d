// Applying a read description to a form: each setting's name is matched in turn against the
// settings its class knows, an unknown one refused; values are checked against the setting's
// kind, and events are bound to the form class's handlers by name.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "ui/colors.h"
#include "ui/description.h"
#include "ui/form.h"

namespace ui {

namespace {

// Walks a parsed description once and writes each value straight into the form, without collecting
// anything first. The typed readers turn a value into a number, colour, flag or handler, or throw;
// the setting methods choose the member it goes to. Control creates each child and fills it the
// same way. Handler and field names are looked up in a registry that the form fills at
// construction. An error partway through leaves the form with what was set before it.
class Applier {
  public:
    Applier(TForm& form, std::string_view resource) : Form(form), Resource(resource) {
        // Members is already constructed here although it is declared last. It has to be filled
        // before Apply runs, since Handler and Control look names up in it.
        form.DeclareMembers(Members);
    }

    void Apply(const ObjectDescription& desc) {
        // Compared before anything is written, so a description of another class leaves the form's
        // settings alone.
        if (desc.ClassName != Form.ClassName())
            Fail(desc.Line, "the description is of " + desc.ClassName + ", the window of " +
                                std::string(Form.ClassName()));
        Form.Name = desc.Name;
        for (const Setting& s : desc.Settings) FormSetting(s);
        for (const ObjectDescription& child : desc.Children) Control(child);
    }

  private:
    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw DescriptionError(Resource, line, what);
    }

    // Value readers: each names the setting in its complaint.
    int32_t Int(const Setting& s) const {
        if (s.Val.Type != Value::Integer) Fail(s.Line, s.Name + " takes a number");
        // Number is 64 bits wide, so the range is tested before the cast: 3000000000 is refused
        // here, where narrowing it would give -1294967296.
        if (s.Val.Number < INT32_MIN || s.Val.Number > INT32_MAX)
            Fail(s.Line, s.Name + " is out of range");
        return static_cast<int32_t>(s.Val.Number);
    }
    // For lengths, which cannot be negative. Positions go through Int instead, so a Left of -5 is
    // accepted and a Width of -5 is not.
    int32_t Size(const Setting& s) const {
        const int32_t v = Int(s);
        if (v < 0 || v > 32767) Fail(s.Line, s.Name + " must lie between 0 and 32767");
        return v;
    }
    // The match is exact: true in small letters is refused, and so is "True" in quotes, which is a
    // String and not an Identifier.
    bool Bool(const Setting& s) const {
        if (s.Val.Type == Value::Identifier && s.Val.Text == "True") return true;
        if (s.Val.Type == Value::Identifier && s.Val.Text == "False") return false;
        Fail(s.Line, s.Name + " takes True or False");
    }
    std::string Text(const Setting& s) const {
        if (s.Val.Type != Value::String) Fail(s.Line, s.Name + " takes a quoted text");
        return s.Val.Text;
    }
    TColor Color(const Setting& s) const {
        if (s.Val.Type == Value::Integer) {
            // A number has blue in its high byte and red in its low one, as clNavy, 0x800000,
            // shows. The upper limit also keeps a number from carrying kSystemColorFlag, so a
            // system colour cannot be written as a number.
            if (s.Val.Number < 0 || s.Val.Number > 0xFFFFFF)
                Fail(s.Line, s.Name + " must be a colour from 0 to 0xFFFFFF");
            return static_cast<TColor>(s.Val.Number);
        }
        if (s.Val.Type == Value::Identifier) {
            if (auto c = ColorFromName(s.Val.Text)) return *c;
            Fail(s.Line, "unknown colour '" + s.Val.Text + "'");
        }
        Fail(s.Line, s.Name + " takes a colour name or number");
    }
    // Looks an identifier up in a table of the names allowed. The names passed over are gathered
    // on the way, so when nothing matches the complaint lists the whole table, as in "BorderStyle
    // takes one of bsNone, bsSingle". A value of another kind matches no entry and ends in the
    // same complaint.
    template <class E, size_t N>
    E Enum(const Setting& s, const std::array<std::pair<const char*, E>, N>& names) const {
        std::string all;
        for (const auto& [n, e] : names) {
            if (s.Val.Type == Value::Identifier && s.Val.Text == n) return e;
            all += (all.empty() ? "" : ", ") + std::string(n);
        }
        Fail(s.Line, s.Name + " takes one of " + all);
    }
    // H is the event type of the member being set, and the caller must name it because it cannot
    // be deduced. The registry's entry has to hold exactly that type: a handler declared as
    // TCloseQueryEvent is refused for OnShow. The caller gets its own copy of the function.
    template <class H>
    H Handler(const Setting& s) const {
        if (s.Val.Type != Value::Identifier) Fail(s.Line, s.Name + " takes a handler name");
        const MemberRegistry::Handler* h = Members.FindHandler(s.Val.Text);
        if (h == nullptr)
            Fail(s.Line, "no handler '" + s.Val.Text + "' in " + std::string(Form.ClassName()));
        if (!std::holds_alternative<H>(*h))
            Fail(s.Line, "handler '" + s.Val.Text + "' does not fit " + s.Name);
        return std::get<H>(*h);
    }
    // Joins the named styles into one mask: [fsBold, fsUnderline] gives 1 | 4 = 5. An empty set
    // gives 0, and a style named twice changes nothing.
    TFontStyles FontStyles(const Setting& s) const {
        if (s.Val.Type != Value::Set) Fail(s.Line, s.Name + " takes a set such as [fsBold]");
        static constexpr std::array<std::pair<const char*, TFontStyle>, 4> kStyles{
            {{"fsBold", fsBold},
             {"fsItalic", fsItalic},
             {"fsUnderline", fsUnderline},
             {"fsStrikeOut", fsStrikeOut}}};
        TFontStyles styles = 0;
        for (const std::string& item : s.Val.Items) {
            bool found = false;
            for (const auto& [n, f] : kStyles)
                if (item == n) {
                    styles |= f;
                    found = true;
                }
            if (!found) Fail(s.Line, "unknown font style '" + item + "'");
        }
        return styles;
    }

    // Returns false only for a name that is not a font setting, which leaves the complaint to the
    // caller; a known name with a bad value throws from its reader.
    bool FontSetting(TFont& font, const Setting& s) {
        if (s.Name == "Font.Name")
            font.Name = Text(s);
        else if (s.Name == "Font.Height")
            font.Height = Int(s);
        else if (s.Name == "Font.Color")
            font.Color = Color(s);
        else if (s.Name == "Font.Style")
            font.Style = FontStyles(s);
        else if (s.Name == "Font.Charset") {
            static constexpr std::array<std::pair<const char*, int32_t>, 2> kCharsets{
                {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}}};
            font.Charset = Enum(s, kCharsets);
        } else
            return false;
        return true;
    }

    // FontSetting is tried last, so its false means that no setting of a form has this name. If a
    // name comes twice, the later value replaces the earlier.
    void FormSetting(const Setting& s) {
        static constexpr std::array<std::pair<const char*, TFormBorderStyle>, 2> kBorders{
            {{"bsNone", bsNone}, {"bsSingle", bsSingle}}};
        static constexpr std::array<std::pair<const char*, TFormStyle>, 2> kStyles{
            {{"fsNormal", fsNormal}, {"fsStayOnTop", fsStayOnTop}}};
        static constexpr std::array<std::pair<const char*, TPosition>, 2> kPositions{
            {{"poDefaultPosOnly", poDefaultPosOnly}, {"poMainFormCenter", poMainFormCenter}}};
        TForm& f = Form;
        const std::string& n = s.Name;
        if (n == "Left")
            f.DesignPosition.X = Int(s);
        else if (n == "Top")
            f.DesignPosition.Y = Int(s);
        else if (n == "ClientWidth")
            f.ClientWidth = Size(s);
        else if (n == "ClientHeight")
            f.ClientHeight = Size(s);
        else if (n == "BorderStyle")
            f.BorderStyle = Enum(s, kBorders);
        else if (n == "Caption")
            f.Caption = Text(s);
        else if (n == "Color")
            f.Color = Color(s);
        else if (n == "AlphaBlend")
            f.AlphaBlend = Bool(s);
        else if (n == "AlphaBlendValue") {
            f.AlphaBlendValue = Int(s);
            // Int alone would let 256 or -1 through, and the limit in Size is far too wide for
            // this value.
            if (f.AlphaBlendValue < 0 || f.AlphaBlendValue > 255)
                Fail(s.Line, "AlphaBlendValue must lie between 0 and 255");
        } else if (n == "TransparentColor")
            f.TransparentColor = Bool(s);
        else if (n == "TransparentColorValue")
            f.TransparentColorValue = Color(s);
        else if (n == "FormStyle")
            f.FormStyle = Enum(s, kStyles);
        else if (n == "Position")
            f.Position = Enum(s, kPositions);
        else if (n == "Enabled")
            f.Enabled = Bool(s);
        else if (n == "AutoSize")
            f.AutoSize = Bool(s);
        else if (n == "Visible")
            f.Visible = Bool(s);
        else if (n == "PixelsPerInch")
            f.PixelsPerInch = Int(s);
        else if (n == "TextHeight")
            f.TextHeight = Int(s);
        else if (n == "OldCreateOrder")
            f.OldCreateOrder = Bool(s);
        else if (n == "OnShow")
            f.OnShow = Handler<TNotifyEvent>(s);
        else if (n == "OnCloseQuery")
            f.OnCloseQuery = Handler<TCloseQueryEvent>(s);
        else if (!FontSetting(f.Font, s))
            Fail(s.Line, "unknown setting '" + n + "' for " + std::string(f.ClassName()));
    }

    // The settings that every control shares. False tells the caller to go on with those of its
    // own class.
    bool BoundsSetting(TControl& c, const Setting& s) {
        if (s.Name == "Left")
            c.SetLeft(Int(s));
        else if (s.Name == "Top")
            c.SetTop(Int(s));
        else if (s.Name == "Width")
            c.SetWidth(Size(s));
        else if (s.Name == "Height")
            c.SetHeight(Size(s));
        else
            return false;
        return true;
    }

    void PanelSetting(TPanel& p, const Setting& s) {
        static constexpr std::array<std::pair<const char*, TBevelCut>, 3> kBevels{
            {{"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}}};
        // Has to come before the chain below, which ends in Fail: without it Left or Width would
        // be refused as unknown.
        if (BoundsSetting(p, s)) return;
        if (s.Name == "Caption")
            p.Caption = Text(s);
        else if (s.Name == "Color")
            p.Color = Color(s);
        else if (s.Name == "TabOrder")
            p.TabOrder = Int(s);
        else if (s.Name == "BevelOuter")
            p.BevelOuter = Enum(s, kBevels);
        else if (s.Name == "BevelInner")
            p.BevelInner = Enum(s, kBevels);
        else if (s.Name == "BevelWidth")
            p.BevelWidth = Size(s);
        else if (s.Name == "ShowCaption")
            p.ShowCaption = Bool(s);
        else
            Fail(s.Line, "unknown setting '" + s.Name + "' for TPanel");
    }

    // Press and release take the same handler type, so one handler can serve both. A move handler
    // has no button parameter and is a type of its own, so neither kind fits the other's setting.
    void ShapeSetting(TShape& sh, const Setting& s) {
        static constexpr std::array<std::pair<const char*, TShapeType>, 2> kShapes{
            {{"stRectangle", stRectangle}, {"stCircle", stCircle}}};
        static constexpr std::array<std::pair<const char*, TPenStyle>, 2> kPens{
            {{"psSolid", psSolid}, {"psDot", psDot}}};
        if (BoundsSetting(sh, s)) return;
        if (s.Name == "Shape")
            sh.Shape = Enum(s, kShapes);
        else if (s.Name == "Brush.Color")
            sh.Brush.Color = Color(s);
        else if (s.Name == "Pen.Color")
            sh.Pen.Color = Color(s);
        else if (s.Name == "Pen.Width") {
            sh.Pen.Width = Size(s);
            // Size accepts 0, which is too thin for a pen.
            if (sh.Pen.Width < 1) Fail(s.Line, "Pen.Width must be at least 1");
        } else if (s.Name == "Pen.Style")
            sh.Pen.Style = Enum(s, kPens);
        else if (s.Name == "OnMouseDown")
            sh.OnMouseDown = Handler<TMouseEvent>(s);
        else if (s.Name == "OnMouseMove")
            sh.OnMouseMove = Handler<TMouseMoveEvent>(s);
        else if (s.Name == "OnMouseUp")
            sh.OnMouseUp = Handler<TMouseEvent>(s);
        else
            Fail(s.Line, "unknown setting '" + s.Name + "' for TShape");
    }

    // Controls are drawn in the order they are created, so the order of the children in the
    // description decides which one lies on top.
    void Control(const ObjectDescription& desc) {
        if (Form.FindControl(desc.Name) != nullptr)
            Fail(desc.Line, "a control named '" + desc.Name + "' exists already");
        // May be null: a control needs no field in the form class, and Bind then does nothing.
        const MemberRegistry::Field* field = Members.FindField(desc.Name);
        if (desc.ClassName == "TPanel") {
            TPanel& p = Form.AddControl<TPanel>(desc.Name);
            for (const Setting& s : desc.Settings) PanelSetting(p, s);
            // Bound last, so the form class's pointer is set only after every setting was
            // accepted. The call sits inside the branch because Bind needs the control's concrete
            // type.
            Bind(field, desc, &p);
        } else if (desc.ClassName == "TShape") {
            TShape& sh = Form.AddControl<TShape>(desc.Name);
            for (const Setting& s : desc.Settings) ShapeSetting(sh, s);
            Bind(field, desc, &sh);
        } else {
            Fail(desc.Line, "unknown control class '" + desc.ClassName + "'");
        }
    }

    // Hands a created control to the form class's field of the same name, if it has one.
    template <class C>
    void Bind(const MemberRegistry::Field* field, const ObjectDescription& desc, C* control) {
        if (field == nullptr) return;
        // The registry holds the address of the form class's own pointer, and its type must match
        // exactly: a TShape whose name belongs to a TPanel* field is refused.
        if (!std::holds_alternative<C**>(*field))
            Fail(desc.Line,
                 std::string(Form.ClassName()) + "." + desc.Name + " is not a " + desc.ClassName);
        *std::get<C**>(*field) = control;
    }

    TForm& Form;
    // A view, not a copy: the resource's name must outlive the Applier.
    std::string_view Resource;
    MemberRegistry Members;
};

}  // namespace

// The whole text is parsed before Apply starts, so a syntax error throws before any setting of the
// form has changed.
void ApplyDescription(TForm& form, const DescriptionResource& resource) {
    Applier(form, resource.Name).Apply(ParseDescription(resource.Name, resource.Text));
}

// Works on the parsed settings alone, since no form exists yet. Clients of 400 x 100 and 200 x 300
// give 400 x 300, a size that no single window need have. With no framed window the result is 0 x
// 0.
ClientSize LargestFramedClient(const std::vector<DescriptionResource>& resources) {
    ClientSize largest;
    for (const DescriptionResource& r : resources) {
        ObjectDescription desc;
        try {
            desc = ParseDescription(r.Name, r.Text);
        } catch (const DescriptionError&) {
            continue;
        }
        // A description without a BorderStyle counts as framed. The setting may come after the
        // sizes, so they are kept aside in size until all settings have been seen.
        bool framed = true;
        ClientSize size;
        for (const Setting& s : desc.Settings) {
            // The same limits as Applier::Size, but without a complaint: a ClientWidth of 40000 is
            // passed over here and refused when the description is applied.
            const bool number =
                s.Val.Type == Value::Integer && s.Val.Number >= 0 && s.Val.Number <= 32767;
            if (s.Name == "BorderStyle")
                framed = !(s.Val.Type == Value::Identifier && s.Val.Text == "bsNone");
            else if (s.Name == "ClientWidth" && number)
                size.Width = static_cast<int32_t>(s.Val.Number);
            else if (s.Name == "ClientHeight" && number)
                size.Height = static_cast<int32_t>(s.Val.Number);
        }
        if (!framed) continue;
        largest.Width = std::max(largest.Width, size.Width);
        largest.Height = std::max(largest.Height, size.Height);
    }
    return largest;
}

// Only the class name is put in capitals, so TForm2 finds a resource named TFORM2 but not one
// named TForm2. The first match wins, and the result still views the embedded name and text.
DescriptionResource FindDescription(const std::vector<DescriptionResource>& resources,
                                    std::string_view class_name) {
    std::string wanted(class_name);
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast to unsigned char.
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const DescriptionResource& r : resources)
        if (r.Name == wanted) return r;
    // There is no text to point into, so the line is given as 0.
    throw DescriptionError(wanted, 0, "no such description is embedded");
}

}  // namespace ui
