// x11_win32.h: the Xlib subset that Tamsel and mivane use, implemented by this
// display layer over its own platform layer (x11_win32/native/).
// Every value the layer produces fits in 32 bits, so Xlib's long-sized fields
// are 32 bits wide here. Pixel values are 0x00RRGGBB.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ------------------------------------------------------- */

typedef uint32_t XID;
typedef XID Window;
typedef XID Pixmap;
typedef XID Drawable;
typedef XID Font;
typedef XID Colormap;
typedef XID KeySym;
typedef uint32_t Atom;
typedef uint32_t Time;
typedef uint32_t VisualID;
typedef int Bool;
typedef int Status;
typedef char* XPointer;

typedef struct _XDisplay Display;
typedef struct _XGC* GC;

#define None 0L
#define True 1
#define False 0
#define CurrentTime 0L
#define NoSymbol 0L
#define AllPlanes 0xffffffffu

/* ---- Visual and screen ------------------------------------------------- */

typedef struct {
  VisualID visualid;
  int c_class;
  uint32_t red_mask;
  uint32_t green_mask;
  uint32_t blue_mask;
  int bits_per_rgb;
  int map_entries;
} Visual;

#define StaticGray 0
#define GrayScale 1
#define StaticColor 2
#define PseudoColor 3
#define TrueColor 4
#define DirectColor 5

typedef struct {
  int x, y;
  int width, height;
  int border_width;
  int depth;
  Visual* visual;
  Window root;
  int c_class;
  int bit_gravity;
  int win_gravity;
  int backing_store;
  uint32_t backing_planes;
  uint32_t backing_pixel;
  Bool save_under;
  Colormap colormap;
  Bool map_installed;
  int map_state;
  int32_t all_event_masks;
  int32_t your_event_mask;
  int32_t do_not_propagate_mask;
  Bool override_redirect;
  void* screen;
} XWindowAttributes;

#define IsUnmapped 0
#define IsUnviewable 1
#define IsViewable 2

/* ---- Window-manager size hints (WM_NORMAL_HINTS) ------------------------ */

/* Xlib's record; the layer passes on the flags and fields marked below and
   gives the window manager the window's position, size and gravity itself. */
typedef struct {
  int32_t flags; /* which fields are set: the P... and US... bits */
  int x, y;
  int width, height;
  int min_width, min_height;   /* PMinSize: passed on */
  int max_width, max_height;   /* PMaxSize: passed on */
  int width_inc, height_inc;
  struct {
    int x, y;
  } min_aspect, max_aspect;
  int base_width, base_height;
  int win_gravity;
} XSizeHints;

#define USPosition (1L << 0) /* passed on: the user chose the position */
#define USSize (1L << 1)     /* passed on: the user chose the size */
#define PPosition (1L << 2)
#define PSize (1L << 3)
#define PMinSize (1L << 4)
#define PMaxSize (1L << 5)
#define PResizeInc (1L << 6)
#define PAspect (1L << 7)
#define PBaseSize (1L << 8)
#define PWinGravity (1L << 9)

/* ---- Geometry records -------------------------------------------------- */

typedef struct {
  short x, y;
} XPoint;

typedef struct {
  short x, y;
  unsigned short width, height;
} XRectangle;

/* ---- Graphics contexts ------------------------------------------------- */

typedef struct {
  int function;
  uint32_t plane_mask;
  uint32_t foreground;
  uint32_t background;
  int line_width;
  int line_style;
  int cap_style;
  int join_style;
  int fill_style;
  int fill_rule;
  int arc_mode;
  Pixmap tile;
  Pixmap stipple;
  int ts_x_origin;
  int ts_y_origin;
  Font font;
  int subwindow_mode;
  Bool graphics_exposures;
  int clip_x_origin;
  int clip_y_origin;
  Pixmap clip_mask;
  int dash_offset;
  char dashes;
} XGCValues;

#define GCFunction (1L << 0)
#define GCPlaneMask (1L << 1)
#define GCForeground (1L << 2)
#define GCBackground (1L << 3)
#define GCLineWidth (1L << 4)
#define GCLineStyle (1L << 5)
#define GCCapStyle (1L << 6)
#define GCJoinStyle (1L << 7)
#define GCFillStyle (1L << 8)
#define GCFillRule (1L << 9)
#define GCTile (1L << 10)
#define GCStipple (1L << 11)
#define GCTileStipXOrigin (1L << 12)
#define GCTileStipYOrigin (1L << 13)
#define GCFont (1L << 14)
#define GCSubwindowMode (1L << 15)
#define GCGraphicsExposures (1L << 16)
#define GCClipXOrigin (1L << 17)
#define GCClipYOrigin (1L << 18)
#define GCClipMask (1L << 19)
#define GCDashOffset (1L << 20)
#define GCDashList (1L << 21)
#define GCArcMode (1L << 22)

#define GXclear 0x0
#define GXand 0x1
#define GXandReverse 0x2
#define GXcopy 0x3
#define GXandInverted 0x4
#define GXnoop 0x5
#define GXxor 0x6
#define GXor 0x7
#define GXnor 0x8
#define GXequiv 0x9
#define GXinvert 0xa
#define GXorReverse 0xb
#define GXcopyInverted 0xc
#define GXorInverted 0xd
#define GXnand 0xe
#define GXset 0xf

#define LineSolid 0
#define LineOnOffDash 1
#define LineDoubleDash 2

#define CapNotLast 0
#define CapButt 1
#define CapRound 2
#define CapProjecting 3

#define JoinMiter 0
#define JoinRound 1
#define JoinBevel 2

#define ArcChord 0
#define ArcPieSlice 1

#define CoordModeOrigin 0
#define CoordModePrevious 1

#define Complex 0
#define Nonconvex 1
#define Convex 2

#define Unsorted 0
#define YSorted 1
#define YXSorted 2
#define YXBanded 3

/* ---- Images ------------------------------------------------------------ */

#define XYBitmap 0
#define XYPixmap 1
#define ZPixmap 2

#define LSBFirst 0
#define MSBFirst 1

typedef struct _XImage {
  int width, height;
  int xoffset;
  int format;
  char* data;
  int byte_order;
  int bitmap_unit;
  int bitmap_bit_order;
  int bitmap_pad;
  int depth;
  int bytes_per_line;
  int bits_per_pixel;
  uint32_t red_mask;
  uint32_t green_mask;
  uint32_t blue_mask;
  XPointer obdata;
  struct funcs { /* never filled by this layer */
    struct _XImage* (*create_image)(void);
    int (*destroy_image)(struct _XImage*);
    uint32_t (*get_pixel)(struct _XImage*, int, int);
    int (*put_pixel)(struct _XImage*, int, int, uint32_t);
    struct _XImage* (*sub_image)(struct _XImage*, int, int, unsigned int, unsigned int);
    int (*add_pixel)(struct _XImage*, long);
  } f;
} XImage;

/* ---- Fonts and colours ------------------------------------------------- */

typedef struct {
  int32_t lbearing;
  int32_t rbearing;
  int32_t width;
  int32_t ascent;
  int32_t descent;
  int32_t attributes;
} XCharStruct;

typedef struct {
  Atom name;
  uint32_t card32;
} XFontProp;

typedef struct {
  Font fid;
  unsigned direction;
  unsigned min_char_or_byte2;
  unsigned max_char_or_byte2;
  unsigned min_byte1;
  unsigned max_byte1;
  Bool all_chars_exist;
  unsigned default_char;
  int n_properties;
  XFontProp* properties;
  XCharStruct min_bounds;
  XCharStruct max_bounds;
  XCharStruct* per_char;
  int ascent;
  int descent;
} XFontStruct;

typedef struct {
  uint32_t pixel;
  unsigned short red, green, blue;
  char flags;
  char pad;
} XColor;

/* ---- Events ------------------------------------------------------------ */

#define KeyPress 2
#define KeyRelease 3
#define ButtonPress 4
#define ButtonRelease 5
#define MotionNotify 6
#define Expose 12
#define ConfigureNotify 22
#define ClientMessage 33

#define NoEventMask 0L
#define KeyPressMask (1L << 0)
#define KeyReleaseMask (1L << 1)
#define ButtonPressMask (1L << 2)
#define ButtonReleaseMask (1L << 3)
#define EnterWindowMask (1L << 4)
#define LeaveWindowMask (1L << 5)
#define PointerMotionMask (1L << 6)
#define PointerMotionHintMask (1L << 7)
#define Button1MotionMask (1L << 8)
#define Button2MotionMask (1L << 9)
#define Button3MotionMask (1L << 10)
#define Button4MotionMask (1L << 11)
#define Button5MotionMask (1L << 12)
#define ButtonMotionMask (1L << 13)
#define KeymapStateMask (1L << 14)
#define ExposureMask (1L << 15)
#define VisibilityChangeMask (1L << 16)
#define StructureNotifyMask (1L << 17)
#define ResizeRedirectMask (1L << 18)
#define SubstructureNotifyMask (1L << 19)
#define SubstructureRedirectMask (1L << 20)
#define FocusChangeMask (1L << 21)
#define PropertyChangeMask (1L << 22)
#define ColormapChangeMask (1L << 23)
#define OwnerGrabButtonMask (1L << 24)

#define ShiftMask (1 << 0)
#define LockMask (1 << 1)
#define ControlMask (1 << 2)
#define Mod1Mask (1 << 3)
#define Mod2Mask (1 << 4)
#define Mod3Mask (1 << 5)
#define Mod4Mask (1 << 6)
#define Mod5Mask (1 << 7)
#define Button1Mask (1 << 8)
#define Button2Mask (1 << 9)
#define Button3Mask (1 << 10)
#define Button4Mask (1 << 11)
#define Button5Mask (1 << 12)

#define Button1 1
#define Button2 2
#define Button3 3
#define Button4 4
#define Button5 5

typedef struct {
  int type;
  uint32_t serial;
  Bool send_event;
  Display* display;
  Window window;
} XAnyEvent;

typedef struct {
  int type;
  uint32_t serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  unsigned int keycode;
  Bool same_screen;
} XKeyEvent;
typedef XKeyEvent XKeyPressedEvent;
typedef XKeyEvent XKeyReleasedEvent;

typedef struct {
  int type;
  uint32_t serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  unsigned int button;
  Bool same_screen;
} XButtonEvent;
typedef XButtonEvent XButtonPressedEvent;
typedef XButtonEvent XButtonReleasedEvent;

typedef struct {
  int type;
  uint32_t serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  char is_hint;
  Bool same_screen;
} XMotionEvent;
typedef XMotionEvent XPointerMovedEvent;

typedef struct {
  int type;
  uint32_t serial;
  Bool send_event;
  Display* display;
  Window window;
  int x, y;
  int width, height;
  int count;
} XExposeEvent;

typedef struct {
  int type;
  uint32_t serial;
  Bool send_event;
  Display* display;
  Window event;
  Window window;
  int x, y;
  int width, height;
  int border_width;
  Window above;
  Bool override_redirect;
} XConfigureEvent;

typedef struct {
  int type;
  uint32_t serial;
  Bool send_event;
  Display* display;
  Window window;
  Atom message_type;
  int format;
  union {
    char b[20];
    short s[10];
    uint32_t l[5];
  } data;
} XClientMessageEvent;

typedef union _XEvent {
  int type;
  XAnyEvent xany;
  XKeyEvent xkey;
  XButtonEvent xbutton;
  XMotionEvent xmotion;
  XExposeEvent xexpose;
  XConfigureEvent xconfigure;
  XClientMessageEvent xclient;
  uint32_t pad[24];
} XEvent;

/* ---- Keyboard ---------------------------------------------------------- */

typedef struct {
  XPointer compose_ptr;
  int chars_matched;
} XComposeStatus;

#define XK_BackSpace 0xff08
#define XK_Tab 0xff09
#define XK_Return 0xff0d
#define XK_Escape 0xff1b
#define XK_Home 0xff50
#define XK_Left 0xff51
#define XK_Up 0xff52
#define XK_Right 0xff53
#define XK_Down 0xff54
#define XK_Page_Up 0xff55
#define XK_Prior 0xff55
#define XK_Page_Down 0xff56
#define XK_Next 0xff56
#define XK_End 0xff57
#define XK_Insert 0xff63
#define XK_KP_Enter 0xff8d
#define XK_KP_Multiply 0xffaa
#define XK_KP_Add 0xffab
#define XK_KP_Subtract 0xffad
#define XK_KP_Decimal 0xffae
#define XK_KP_Divide 0xffaf
#define XK_KP_0 0xffb0
#define XK_F1 0xffbe
#define XK_Shift_L 0xffe1
#define XK_Control_L 0xffe3
#define XK_Caps_Lock 0xffe5
#define XK_Alt_L 0xffe9
#define XK_Delete 0xffff
#define XK_ISO_Left_Tab 0xfe20
#define XK_space 0x20

/* ---- Connection and screen (display.cpp) ------------------------------- */

Status XInitThreads(void);
Display* XOpenDisplay(const char* display_name);
/* Why the last XOpenDisplay returned null, when the cause is one the user can
   act on (a screen whose visual this layer cannot draw with): a short text
   without a newline, valid until the next XOpenDisplay. Null when nothing
   more is known (no server, or one that does not answer). */
const char* TMXOpenDisplayError(void);
int XCloseDisplay(Display* display);
int XLockDisplay(Display* display);
int XUnlockDisplay(Display* display);
int XFlush(Display* display);
uint32_t XNextRequest(Display* display);
Bool XQueryExtension(Display* display, const char* name, int* major_opcode_return,
                     int* first_event_return, int* first_error_return);
int XFree(void* data);

int TMXDefaultScreen(Display* display);
Window TMXRootWindow(Display* display, int screen);
uint32_t TMXBlackPixel(Display* display, int screen);
uint32_t TMXWhitePixel(Display* display, int screen);
int TMXDefaultDepth(Display* display, int screen);
Visual* TMXDefaultVisual(Display* display, int screen);
GC TMXDefaultGC(Display* display, int screen);
Colormap TMXDefaultColormap(Display* display, int screen);
int TMXDisplayWidth(Display* display, int screen);
int TMXDisplayHeight(Display* display, int screen);

/* ---- Windows (window.cpp), pixmaps (display.cpp) ----------------------- */

Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned int width,
                           unsigned int height, unsigned int border_width, uint32_t border,
                           uint32_t background);
int XDestroyWindow(Display* display, Window w);
int XMapWindow(Display* display, Window w);
int XUnmapWindow(Display* display, Window w);
int XStoreName(Display* display, Window w, const char* window_name);
int XSelectInput(Display* display, Window w, long event_mask);
Status XGetWindowAttributes(Display* display, Window w, XWindowAttributes* window_attributes_return);
Status XGetGeometry(Display* display, Drawable d, Window* root_return, int* x_return, int* y_return,
                    unsigned int* width_return, unsigned int* height_return,
                    unsigned int* border_width_return, unsigned int* depth_return);
int XClearWindow(Display* display, Window w);
int XClearArea(Display* display, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures);
int XResizeWindow(Display* display, Window w, unsigned int width, unsigned int height);
int XMoveWindow(Display* display, Window w, int x, int y);
int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height);
int XRaiseWindow(Display* display, Window w);
int XSetWindowBackground(Display* display, Window w, uint32_t background_pixel);

/* Holds (hold True) or releases (False) what window w shows: while held,
   XFlush, XMapWindow and the window system's repaints present nothing of it,
   and what they would have shown is kept; the release presents all of that
   at once, in one go. For a full redraw whose widgets each flush: the screen
   never shows it half done. Holds do not nest. Returns 1; 0 for a bad id or
   a drawable that is no window. */
int TMXHoldPresents(Display* display, Window w, Bool hold);

/* While batch is True, what XFlush and the other presents of every window show
   goes to the window system together when the batch ends (batch False),
   rather than in one message each: for many small presents in a row. A batch
   that grows past 256 KiB of pixels goes in parts of that size, so that the
   window system shows one while the next is drawn. What is shown, and in
   which order, is the same. Batches do not nest. Returns 1. */
int TMXBatchPresents(Display* display, Bool batch);

Pixmap XCreatePixmap(Display* display, Drawable d, unsigned int width, unsigned int height,
                     unsigned int depth);
Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height);
int XFreePixmap(Display* display, Pixmap pixmap);

/* ---- Atoms, properties, window-manager hints (atoms.cpp) --------------- */

Atom XInternAtom(Display* display, const char* atom_name, Bool only_if_exists);
char* XGetAtomName(Display* display, Atom atom);

#define PropModeReplace 0
#define PropModePrepend 1
#define PropModeAppend 2

/* Sets a property of a window on the window system (_NET_WM_ICON,
   _NET_WM_PID, ...). property and type are this layer's atoms, which reach the
   server by their names ("CARDINAL", "ATOM", "UTF8_STRING", "STRING", ...).
   format is 8, 16 or 32 bits per element; format-32 elements are uint32_t,
   like every long-sized value of this layer (not a C long as in Xlib).
   Returns 1; 0 for a bad or destroyed window, an atom never handed out, a
   bad format or mode, a negative count, null data with nelements > 0, or a
   change larger than one X request can carry. */
int XChangeProperty(Display* display, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int nelements);

Status XSetWMProtocols(Display* display, Window w, Atom* protocols, int count);
void XSetWMNormalHints(Display* display, Window w, XSizeHints* hints);

/* ---- Graphics contexts (gc.cpp) ---------------------------------------- */

GC XCreateGC(Display* display, Drawable d, uint32_t valuemask, XGCValues* values);
int XChangeGC(Display* display, GC gc, uint32_t valuemask, XGCValues* values);
int XFreeGC(Display* display, GC gc);
int XSetForeground(Display* display, GC gc, uint32_t foreground);
int XSetBackground(Display* display, GC gc, uint32_t background);
int XSetFont(Display* display, GC gc, Font font);
int XSetLineAttributes(Display* display, GC gc, unsigned int line_width, int line_style,
                       int cap_style, int join_style);
int XSetFunction(Display* display, GC gc, int function);
int XSetClipOrigin(Display* display, GC gc, int clip_x_origin, int clip_y_origin);
int XSetClipMask(Display* display, GC gc, Pixmap pixmap);
int XSetClipRectangles(Display* display, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int ordering);

/* ---- Drawing (draw.cpp) ------------------------------------------------ */

int XDrawPoint(Display* display, Drawable d, GC gc, int x, int y);
int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
int XDrawLine(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2);
int XDrawLines(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
int XDrawRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles);
int XFillRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles);
int XDrawArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillPolygon(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int shape,
                 int mode);
int XCopyArea(Display* display, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y);

/* ---- Images (image.cpp) ------------------------------------------------ */

XImage* XCreateImage(Display* display, Visual* visual, unsigned int depth, int format, int offset,
                     char* data, unsigned int width, unsigned int height, int bitmap_pad,
                     int bytes_per_line);
int XDestroyImage(XImage* image);
uint32_t XGetPixel(XImage* image, int x, int y);
int XPutPixel(XImage* image, int x, int y, uint32_t pixel);
int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int src_x, int src_y,
              int dest_x, int dest_y, unsigned int width, unsigned int height);
XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned int width,
                  unsigned int height, uint32_t plane_mask, int format);

/* ---- Fonts, text, colours (font.cpp, color.cpp) ------------------------ */

XFontStruct* XLoadQueryFont(Display* display, const char* name);
int XFreeFont(Display* display, XFontStruct* font_struct);
int XTextWidth(XFontStruct* font_struct, const char* string, int count);
/* Xlib's: the text's advance (overall width) and the box its pixels cover
   from the left end of its baseline: lbearing to rbearing across, ascent above
   and descent below (all 0 for a text that draws nothing). Returns 1. */
int XTextExtents(XFontStruct* font_struct, const char* string, int nchars, int* direction_return,
                 int* font_ascent_return, int* font_descent_return, XCharStruct* overall_return);
int XDrawString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length);
int XDrawImageString(Display* display, Drawable d, GC gc, int x, int y, const char* string,
                     int length);
Status XAllocColor(Display* display, Colormap colormap, XColor* screen_in_out);
int XQueryColor(Display* display, Colormap colormap, XColor* def_in_out);
Status XAllocNamedColor(Display* display, Colormap colormap, const char* color_name,
                        XColor* screen_def_return, XColor* exact_def_return);

/* The layer prints nothing itself. What the user should hear of (no usable
   font: text is not drawn) goes once, as one line without the program's name,
   to the handler installed here; it runs on the thread that asked for a font,
   with no lock of the layer's own held. Returns the previous handler. */
typedef void (*TMXWarningHandler)(const char* message);
TMXWarningHandler tm_win32_set_warning_handler(TMXWarningHandler handler);

/* ---- Keyboard (keyboard.cpp) ------------------------------------------- */

int XLookupString(XKeyEvent* event_struct, char* buffer_return, int bytes_buffer,
                  KeySym* keysym_return, XComposeStatus* status_in_out);
KeySym XLookupKeysym(XKeyEvent* key_event, int index);
char* XKeysymToString(KeySym keysym);
KeySym XStringToKeysym(const char* string);

/* ---- Event queue (events.cpp) ------------------------------------------ */

/* A ClientMessage whose window is 0 is only ever the loss of the connection
   to the window system (the user's close names its window). After a loss,
   every wait (XNextEvent, XPeekEvent, TMXWaitEvent) returns at once with
   such a close request queued. */

int XPending(Display* display);
int XNextEvent(Display* display, XEvent* event_return);
int XPeekEvent(Display* display, XEvent* event_return);
Bool XCheckTypedEvent(Display* display, int event_type, XEvent* event_return);
Bool XCheckMaskEvent(Display* display, long event_mask, XEvent* event_return);
int XSync(Display* display, Bool discard);

/* Stands where an Xlib program polls ConnectionNumber: waits, without busy
   waiting, until an event is queued (True) or timeout_ms milliseconds have
   passed (False; negative waits without limit, 0 only looks). Takes nothing
   off the queue; other threads may use the display meanwhile. False without
   a display. */
Bool TMXWaitEvent(Display* display, int timeout_ms);

/* ---- Child processes (children.cpp) ------------------------------------ */

/* `process` is a pid file descriptor (pidfd_open); the registry owns it. */
int tm_win32_register_child(int32_t pid, int process);
int tm_win32_child_exited(int32_t pid, int32_t* status);
int tm_win32_kill_child(int32_t pid);

#ifdef __cplusplus
}
#endif
