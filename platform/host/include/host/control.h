// The contract between a visual control and the host that places it on a form.
//
// Both sides are interfaces in the object model: a control is an object of an in-process server
// library that implements its default dispatch interface and IControl; the host hands it an
// IControlSite, through which it reaches every host service. Controls live in libraries of their
// own and use the host through these vtables only; each side finds the other's interfaces by
// QueryInterface.
//
// Units: positions and sizes on surfaces are twips (1/1440 inch). The host keeps them in whole
// device pixels (15 twips per pixel), so a value reads back rounded to the pixel, halves to the
// even neighbour. Colours are OLE colours: 0x00BBGGRR, or 0x80000000 plus the index of a system
// colour.
#pragma once

#include "automation/oleauto.h"
#include "automation/types.h"
#include "automation/unknwn.h"

using OLE_COLOR = ULONG;

struct IControlSite;
struct IContainer;
struct IElement;
struct IPicture;
struct IPropertyStore;
struct IWorkItem;

// ---- identifiers ----------------------------------------------------------------------------

// {6C1B2A01-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IControl = {
    0x6C1B2A01, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A02-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IControlSite = {
    0x6C1B2A02, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A03-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IPropertyStore = {
    0x6C1B2A03, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A04-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IElement = {
    0x6C1B2A04, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A05-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IContainer = {
    0x6C1B2A05, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A06-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IPicture = {
    0x6C1B2A06, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A07-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IElementEvents = {
    0x6C1B2A07, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A08-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IPropertyPage = {
    0x6C1B2A08, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};
// {6C1B2A09-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IPropertyPageSite = {
    0x6C1B2A09, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};

// {6C1B2A0A-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr IID IID_IWorkItem = {
    0x6C1B2A0A, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};

// The host's own colour page: a control names it among its pages to let the user edit its
// colour properties (every property of its default interface whose type is OLE_COLOR).
// {6C1B2B01-5E3D-4F7A-9C20-3B8D7E6F1A01}
constexpr CLSID CLSID_StandardColorPage = {
    0x6C1B2B01, 0x5E3D, 0x4F7A, {0x9C, 0x20, 0x3B, 0x8D, 0x7E, 0x6F, 0x1A, 0x01}};

// ---- enumerations ---------------------------------------------------------------------------

enum ElementKind : LONG {
    ekLabel = 1,
    ekTextBox = 2,
    ekPictureBox = 3,
    ekShape = 4,
    ekImage = 5,
    ekCheckBox = 6,
    ekComboBox = 7,
    ekButton = 8,
    ekFrame = 9,
    // Not creatable: the surface of a control, of a property page, or a modeless window.
    ekSurface = 100,
    ekWindow = 101,
};

// Properties of an element, read and written as VARIANTs. Lengths are twips (VT_R4 when read);
// colours VT_I4; flags VT_BOOL; texts VT_BSTR; everything else VT_I4 unless noted.
enum ElementProperty : LONG {
    epLeft = 1,
    epTop,
    epWidth,
    epHeight,
    epCaption,  // caption of a label, button, check box, frame, window; text of a text or combo box
    epBackColor,
    epForeColor,
    epFillColor,    // shapes
    epFillStyle,    // shapes: FillStyle
    epBorderColor,  // shapes
    epBorderStyle,  // BorderStyle
    epBackStyle,    // BackStyle
    epAlignment,    // Alignment
    epShape,        // shapes: ShapeStyle
    epFontName,     // VT_BSTR
    epFontSize,     // points, VT_R4
    epFontBold,
    epFontItalic,
    epFontUnderline,
    epVisible,
    epEnabled,
    epValue,       // check box: 0 unchecked, 1 checked, 2 grey
    epToolTip,     // VT_BSTR
    epAutoRedraw,  // picture boxes: keep what is drawn as a persistent image (default on)
    epStretch,     // images: stretch the picture to the element
    epListCount,   // combo boxes, read only
    epListIndex,   // combo boxes: selected entry or -1
    epMousePointer,
    epZIndex,  // read only: 0 is the bottom of the container's drawing order
    epTabIndex,
    // Labels: the element sizes itself to its caption (width and height follow the caption in
    // the element's font; a label with AutoSize keeps its left and top).
    epAutoSize,
    // Buttons: pressed by Enter anywhere on the container that holds it (one per container).
    epDefault,
    // Whether Tab stops at the element (default on for text boxes, combo boxes, check boxes and
    // buttons; labels, shapes, images and picture boxes are never stops).
    epTabStop,
    // Windows: their style. 2 sizable (the default), 3 fixed dialog: no minimise or maximise,
    // not resizable by the user, kept off the task bar.
    epWindowStyle,
};

// The styles of elements. Their values are the published values of the properties, as form files
// store them.
// epAlignment: where a caption sits in its element.
enum Alignment : LONG { alLeft = 0, alRight = 1, alCenter = 2 };
// epBackStyle: whether the back colour is painted behind the element.
enum BackStyle : LONG { bkTransparent = 0, bkOpaque = 1 };
// epBorderStyle: a frame around the element or none.
enum BorderStyle : LONG { bdNone = 0, bdFixedSingle = 1 };
// epFillStyle (shapes): the inside filled with the fill colour, or left open.
enum FillStyle : LONG { fsSolid = 0, fsTransparent = 1 };
// epShape (shapes): square and circle take the shorter side of the element.
enum ShapeStyle : LONG {
    shRectangle = 0,
    shSquare = 1,
    shOval = 2,
    shCircle = 3,
    shRoundedRectangle = 4,
};

// Element events delivered to IElementEvents.
enum ElementEvent : LONG {
    eeClick = 1,
    eeChange = 2,
    eeMouseDown = 3,
    eeDblClick = 4,
};

// Message box styles and answers (the values of the classic message box).
enum MessageBoxStyle : LONG {
    mbOKOnly = 0,
    mbOKCancel = 1,
    mbYesNo = 4,
    mbCritical = 16,
    mbQuestion = 32,
    mbExclamation = 48,
    mbInformation = 64,
};
enum MessageBoxResult : LONG { mrOK = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Mouse pointers of the screen and of elements (epMousePointer). mpCustom shows the element's
// own pointer picture (IElement::SetMouseIcon).
enum MousePointer : LONG {
    mpDefault = 0,
    mpArrow = 1,
    mpCross = 2,
    mpIBeam = 3,
    mpSizeAll = 5,
    mpHourglass = 11,
    mpNoDrop = 12,
    mpHand = 15,  // a pointing hand, as over a link
    mpCustom = 99,
};

// Window styles (epWindowStyle).
enum WindowStyle : LONG { wsSizable = 2, wsFixedDialog = 3 };

// Open modes of the file services: raw bytes, from the start of the file. Writing creates a
// missing file and does not truncate an existing one.
enum FileMode : LONG { fmRead = 1, fmWrite = 2, fmReadWrite = 3 };

// ---- pictures -------------------------------------------------------------------------------

// A picture held by the host: made by LoadPicture, LoadResPicture or IElement::GetImage, used by
// PaintPicture and as the picture of an element.
struct IPicture : IUnknown {
    virtual HRESULT GetSize(LONG* widthPixels, LONG* heightPixels) = 0;
    // The colour at a pixel as 0x00BBGGRR.
    virtual HRESULT GetPixel(LONG x, LONG y, OLE_COLOR* color) = 0;

  protected:
    ~IPicture() = default;
};

// ---- elements and containers ----------------------------------------------------------------

struct IElement : IUnknown {
    virtual HRESULT GetKind(LONG* kind) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    // The index within its element array, or -1 for an element that is not part of one.
    virtual HRESULT GetIndex(LONG* index) = 0;
    virtual HRESULT GetProperty(LONG property, VARIANT* value) = 0;
    virtual HRESULT SetProperty(LONG property, const VARIANT* value) = 0;
    // Places the element in one step; lengths in twips.
    virtual HRESULT Move(FLOAT left, FLOAT top, FLOAT width, FLOAT height) = 0;
    // 0 brings the element to the front of its container, 1 sends it to the back.
    virtual HRESULT ZOrder(LONG position) = 0;
    // Picture boxes, images, windows and surfaces: the picture shown, kept as the persistent
    // background of a picture box (clearing shows it again). Null removes it.
    virtual HRESULT SetPicture(IPicture* picture) = 0;
    // Picture boxes and surfaces: the drawing as it stands, as a picture of its own.
    virtual HRESULT GetImage(IPicture** image) = 0;
    // Picture boxes and surfaces: clears the drawing back to the background picture or colour.
    virtual HRESULT Cls() = 0;
    // Draws a line from (x1, y1) to (x2, y2), twips, both ends included.
    virtual HRESULT Line(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2, OLE_COLOR color) = 0;
    // Paints a picture stretched into the rectangle (twips).
    virtual HRESULT PaintPicture(IPicture* picture, FLOAT x, FLOAT y, FLOAT width,
                                 FLOAT height) = 0;
    // The colour drawn at a point (twips), as 0x00BBGGRR.
    virtual HRESULT Point(FLOAT x, FLOAT y, OLE_COLOR* color) = 0;
    // Combo boxes: entries of the list.
    virtual HRESULT AddItem(LPCOLESTR text) = 0;
    virtual HRESULT GetItem(LONG index, BSTR* text) = 0;
    virtual HRESULT ClearItems() = 0;
    // Repaints the element (or surface, or window) now, with everything drawn and every property
    // set so far, without processing other pending messages: an animation that changes captions
    // and then waits with Sleep is seen moving.
    virtual HRESULT Refresh() = 0;
    // Gives the element the keyboard focus (elements that take it: text and combo boxes, check
    // boxes, buttons). Refused with E_INVALIDARG for a hidden or disabled element.
    virtual HRESULT SetFocus() = 0;
    // The pointer picture shown over the element while its epMousePointer is mpCustom; null
    // removes it.
    virtual HRESULT SetMouseIcon(IPicture* picture) = 0;

  protected:
    ~IElement() = default;
};

// A surface that holds elements: the surface of a control, of a property page, or a window.
// The container itself is also an IElement (kind ekSurface or ekWindow) for its own properties:
// size, back colour, caption of a window, its picture and drawing.
struct IContainer : IUnknown {
    // Creates an element. An index >= 0 makes it a member of the element array of that name.
    // A name (and index) already in use is refused with E_INVALIDARG.
    virtual HRESULT CreateElement(LONG kind, LPCOLESTR name, LONG index, IElement** element) = 0;
    // An existing element; DISP_E_BADINDEX (error 340) when there is none.
    virtual HRESULT GetElement(LPCOLESTR name, LONG index, IElement** element) = 0;
    // Creates array member `index` as a copy of member 0 of the array (hidden, like a loaded
    // copy); refused when the index is in use or the array has no member 0.
    virtual HRESULT LoadElement(LPCOLESTR name, LONG index, IElement** element) = 0;
    // Removes a member created by LoadElement.
    virtual HRESULT UnloadElement(LPCOLESTR name, LONG index) = 0;
    // The inner size, twips.
    virtual HRESULT GetInnerSize(FLOAT* width, FLOAT* height) = 0;
    // Sets the outer size of the control (its extent on the form) or of the window, twips.
    virtual HRESULT SetExtent(FLOAT width, FLOAT height) = 0;
    // The native window of the surface: an X11 window id under the Qt host, a stable
    // non-zero number under the headless host.
    virtual HRESULT GetWindowId(ULONGLONG* id) = 0;
    // Windows: shows the window without blocking the caller, or brings an open one forward.
    virtual HRESULT ShowModeless() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT IsOpen(VARIANT_BOOL* open) = 0;

  protected:
    ~IContainer() = default;
};

// Implemented by a control or a property page that wants the events of its own elements. The host
// finds it by QueryInterface on the control. An error returned from a handler goes to the host's
// default error handling.
struct IElementEvents : IUnknown {
    virtual HRESULT ElementEvent(IElement* element, LONG event, SHORT button, SHORT shift, FLOAT x,
                                 FLOAT y) = 0;

  protected:
    ~IElementEvents() = default;
};

// A piece of work posted onto the thread of a control (IControlSite::PostWork).
struct IWorkItem : IUnknown {
    virtual HRESULT Run() = 0;

  protected:
    ~IWorkItem() = default;
};

// ---- the property store ---------------------------------------------------------------------

// The stored properties of one control, keyed by the property's own name.
struct IPropertyStore : IUnknown {
    // The stored value, or a copy of the default when the key is missing or stored as null.
    virtual HRESULT Read(LPCOLESTR key, const VARIANT* defaultValue, VARIANT* value) = 0;
    // Stores a value; a value equal to its default is left out of the store.
    virtual HRESULT Write(LPCOLESTR key, const VARIANT* value, const VARIANT* defaultValue) = 0;

  protected:
    ~IPropertyStore() = default;
};

// ---- the site: everything the host offers a control -----------------------------------------

struct IControlSite : IUnknown {
    // The property of this name changed: the host marks its stored copy as changed.
    virtual HRESULT PropertyChanged(LPCOLESTR name) = 0;
    // Raises an event of the control's event interface. The arguments are in the order of
    // IDispatch::Invoke (the last one first), each VT_BYREF: when the call returns the
    // handlers have run and may have changed them.
    virtual HRESULT RaiseEvent(DISPID event, DISPPARAMS* arguments) = 0;

    // The control's own surface.
    virtual HRESULT GetSurface(IContainer** surface) = 0;
    // A new modeless window of the control (hidden until ShowModeless). The same name gives
    // the same window again while it is open.
    virtual HRESULT CreateWindow(LPCOLESTR name, IContainer** window) = 0;

    // Pictures: from a picture file, or from a bitmap resource of the control's library.
    virtual HRESULT LoadPicture(LPCOLESTR path, IPicture** picture) = 0;
    virtual HRESULT LoadResPicture(LONG id, IPicture** picture) = 0;

    // The folder of the control's library file (no trailing separator) and its version.
    virtual HRESULT GetLibraryInfo(BSTR* folder, LONG* major, LONG* minor, LONG* revision) = 0;

    // The screen: size in twips, installed fonts, mouse pointer.
    virtual HRESULT GetScreenSize(FLOAT* width, FLOAT* height) = 0;
    virtual HRESULT GetFontCount(LONG* count) = 0;
    virtual HRESULT GetFontName(LONG index, BSTR* name) = 0;
    virtual HRESULT GetMousePointer(LONG* pointer) = 0;
    virtual HRESULT SetMousePointer(LONG pointer) = 0;

    // Handles every pending message, then returns. Handlers may call into the control again.
    virtual HRESULT DoEvents() = 0;
    // A modal message box; *result receives the button chosen (MessageBoxResult).
    virtual HRESULT MsgBox(LPCOLESTR text, LONG style, LPCOLESTR title, LONG* result) = 0;

    // File services. Names are file-system paths; failures return an error result and leave
    // the error number and description in the thread's error record (host/error.h):
    // 52 "Bad file name or number", 53 "File not found", 55 "File already open",
    // 75 "Path/File access error", 76 "Path not found".
    // Existence of a file named by a name or a pattern (* and ? in the last component).
    virtual HRESULT FileExists(LPCOLESTR pattern, VARIANT_BOOL* exists) = 0;
    virtual HRESULT FileDelete(LPCOLESTR path) = 0;
    // The lowest file number not in use, from 1.
    virtual HRESULT FreeFile(LONG* number) = 0;
    virtual HRESULT FileOpen(LONG number, LPCOLESTR path, LONG mode) = 0;
    // Reads up to `count` bytes at the current position; *read may fall short at the end.
    virtual HRESULT FileRead(LONG number, BYTE* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT FileWrite(LONG number, const BYTE* buffer, ULONG count) = 0;
    // The length in bytes of an open file, or of a file by name.
    virtual HRESULT FileLength(LONG number, LONGLONG* length) = 0;
    virtual HRESULT FileLengthByName(LPCOLESTR path, LONGLONG* length) = 0;
    virtual HRESULT FileClose(LONG number) = 0;

    // A control of another library placed on this control's surface (an image box, a file
    // dialog): created through the class registry by ProgID, started as newly placed, placed at
    // left, top (twips, on this control's surface) with the size width x height (0 x 0 keeps
    // the size it starts with), and kept hidden; it lives until this control terminates.
    // *control is its dispatch interface.
    virtual HRESULT CreateControl(LPCOLESTR progId, LPCOLESTR name, FLOAT left, FLOAT top,
                                  FLOAT width, FLOAT height, IDispatch** control) = 0;

    // Posts work onto the control's own thread. Callable from any thread: the site keeps a
    // reference to the item and returns at once. The item runs on the thread that owns the
    // control, in posting order, when that thread handles its messages (the Qt host's event
    // loop; the headless host's message processing, DoEvents included). Work posted for a
    // control that has terminated is discarded (released unrun). An error returned by Run goes
    // to the host's default handling.
    virtual HRESULT PostWork(IWorkItem* work) = 0;

    // The open-file dialog: title, filter ("Text|*.txt|All|*.*" pairs, as the file dialog
    // control's Filter), the folder it starts in (empty: the current one). *path receives the
    // chosen file's full path, or an empty string when the user cancelled (S_FALSE then).
    virtual HRESULT GetOpenFileName(LPCOLESTR title, LPCOLESTR filter, LPCOLESTR initialFolder,
                                    BSTR* path) = 0;

  protected:
    ~IControlSite() = default;
};

// ---- the control side -----------------------------------------------------------------------

// Life-cycle events arrive in this order: SetSite, OnInitialize, OnInitProperties (newly placed)
// or OnReadProperties (loaded from a store), OnShow, OnResize (any number), OnWriteProperties
// (any number), OnTerminate, SetSite(nullptr).
struct IControl : IUnknown {
    virtual HRESULT SetSite(IControlSite* site) = 0;
    virtual HRESULT OnInitialize() = 0;
    virtual HRESULT OnInitProperties() = 0;
    virtual HRESULT OnReadProperties(IPropertyStore* store) = 0;
    virtual HRESULT OnWriteProperties(IPropertyStore* store) = 0;
    virtual HRESULT OnShow() = 0;
    virtual HRESULT OnResize() = 0;
    virtual HRESULT OnTerminate() = 0;
    // A mouse button pressed on the control's own surface (not on one of its elements):
    // button 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; position in twips.
    virtual HRESULT OnMouseDown(SHORT button, SHORT shift, FLOAT x, FLOAT y) = 0;
    // The class ids of the control's property pages, in order: up to `capacity` are stored,
    // *count receives how many there are.
    virtual HRESULT GetPropertyPages(ULONG capacity, CLSID* pages, ULONG* count) = 0;

  protected:
    ~IControl() = default;
};

// ---- property pages -------------------------------------------------------------------------

// What the host offers a property page: every service of a control site (its surface is the
// page), plus the controls that are selected and the page's changed flag.
struct IPropertyPageSite : IControlSite {
    virtual HRESULT GetSelectedCount(LONG* count) = 0;
    virtual HRESULT GetSelectedControl(LONG index, IDispatch** control) = 0;
    // Gets or puts a property by name on the first selected control, through its dispatch
    // interface (the value is converted to the property's type by the callee).
    virtual HRESULT GetSelectedProperty(LPCOLESTR name, VARIANT* value) = 0;
    virtual HRESULT PutSelectedProperty(LPCOLESTR name, const VARIANT* value) = 0;
    // The page's changed flag: set, it enables the host's Apply.
    virtual HRESULT SetChanged(VARIANT_BOOL changed) = 0;
    virtual HRESULT GetChanged(VARIANT_BOOL* changed) = 0;

  protected:
    ~IPropertyPageSite() = default;
};

struct IPropertyPage : IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // The page is created: it builds its elements on the site's surface.
    virtual HRESULT OnInitialize() = 0;
    // The selection changed: load the values of the first selected control.
    virtual HRESULT OnSelectionChanged() = 0;
    // Apply: write the values to the first selected control.
    virtual HRESULT OnApplyChanges() = 0;
    virtual HRESULT GetTitle(BSTR* title) = 0;

  protected:
    ~IPropertyPage() = default;
};

// The interfaces of the contract answer for their identifiers in the object model's helpers
// (ComObject, ComPtr).
#include "automation/comptr.h"
AUTOMATION_INTERFACE_IID(IControl, IID_IControl);
AUTOMATION_INTERFACE_IID(IControlSite, IID_IControlSite);
AUTOMATION_INTERFACE_IID(IPropertyStore, IID_IPropertyStore);
AUTOMATION_INTERFACE_IID(IElement, IID_IElement);
AUTOMATION_INTERFACE_IID(IContainer, IID_IContainer);
AUTOMATION_INTERFACE_IID(IPicture, IID_IPicture);
AUTOMATION_INTERFACE_IID(IElementEvents, IID_IElementEvents);
AUTOMATION_INTERFACE_IID(IWorkItem, IID_IWorkItem);
AUTOMATION_INTERFACE_IID(IPropertyPage, IID_IPropertyPage);
AUTOMATION_INTERFACE_IID(IPropertyPageSite, IID_IPropertyPageSite);
