// The three entry kinds of a search, generated from one row each: a row names the
// search's Python text signature (without self and without the cell list) and the core
// operation it calls; the arguments are converted by the operation's parameter types and
// the result is built by its return type. The kinds differ only in how the cells are
// reached, whether the interpreter lock is released, and which class wraps found cells:
//
//   function<"find_cells_by_regex(regex)", &cells_containing>()
//       tabulon.readable function over a `cells` argument (appended as the last
//       parameter); the lock is released around the core call.
//   readable_method<"find_cells_by_regex(regex)", &in_snapshot::cells_containing>()
//       ReadableSheet method over its snapshot (an operation taking the Snapshot first, or
//       a cell-list operation given the snapshot's ordered cells); the lock is released:
//       a snapshot is immutable, so its searches take no core lock and nothing can end
//       up waiting for them.
//   sheet_method<"find_cells_by_regex(regex)", &cells_containing>()
//       Sheet method over the writable sheet (an operation taking the SheetContent first,
//       or a cell-list operation given its ordered cells), run under the sheet's shared
//       lock. The interpreter lock stays held, as for every writable class: an edit of
//       the same sheet on another thread would wait for the sheet's lock while holding
//       the interpreter lock, so releasing it would let no Python code run meanwhile,
//       and the search and its new handles stay one step for Python code.
//
// Arguments are all converted, in parameter order, before the core runs; results are
// built after it returns, with no core lock held. An error result raises the exception
// py::raise_error picks, quoting the first argument where the error is about it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "module/core_errors.hpp"
#include "py/allow_threads.hpp"
#include "py/args.hpp"
#include "py/entry_points.hpp"
#include "readable/list_arguments.hpp"
#include "readable/readable_objects.hpp"
#include "result.hpp"
#include "search/cell_search.hpp"
#include "searches/result_handles.hpp"
#include "snapshot.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings::search {

// --- arguments, by core parameter type -----------------------------------------------------

template <class T>
struct Arg;  // Held: what the converted value is kept as; take(args, i) converts argument i

template <>
struct Arg<std::string_view> {
    using Held = std::string_view;
    static Held take(const py::Args& args, int i) { return args.str(i); }
};
template <>
struct Arg<std::uint32_t> {
    using Held = std::uint32_t;
    static Held take(const py::Args& args, int i) { return args.u32(i); }
};
template <>
struct Arg<std::uint16_t> {
    using Held = std::uint16_t;
    static Held take(const py::Args& args, int i) { return args.u16(i); }
};
template <>
struct Arg<std::optional<std::uint32_t>> {
    using Held = std::optional<std::uint32_t>;
    static Held take(const py::Args& args, int i) { return args.optional_u32(i); }
};
template <>
struct Arg<std::optional<std::uint16_t>> {
    using Held = std::optional<std::uint16_t>;
    static Held take(const py::Args& args, int i) { return args.optional_u16(i); }
};
template <>
struct Arg<std::span<const std::uint32_t>> {
    using Held = std::vector<std::uint32_t>;
    static Held take(const py::Args& args, int i) { return to_row_list(args[i], args.name(i)); }
};
template <>
struct Arg<std::span<const std::uint16_t>> {
    using Held = std::vector<std::uint16_t>;
    static Held take(const py::Args& args, int i) { return to_column_list(args[i], args.name(i)); }
};
template <>
struct Arg<CellList> {
    using Held = std::vector<CellRef>;
    static Held take(const py::Args& args, int i) { return to_cell_list(args[i], args.name(i)); }
};

// Every argument converted, in order (a braced list is evaluated left to right).
template <class... Ps, std::size_t... Is>
std::tuple<typename Arg<Ps>::Held...> take_all(const py::Args& args, std::index_sequence<Is...>) {
    return std::tuple<typename Arg<Ps>::Held...>{Arg<Ps>::take(args, static_cast<int>(Is))...};
}

// --- results, by core return type -------------------------------------------------------

template <class CellObject>
py::Owned build(CellRef&& cell, PyObject*) {
    return found_cell<CellObject>(std::move(cell));
}
template <class CellObject>
py::Owned build(std::vector<CellRef>&& cells, PyObject*) {
    return found_cells<CellObject>(std::move(cells));
}
template <class CellObject>
py::Owned build(std::optional<std::string>&& text, PyObject*) {
    return found_value(text);
}
template <class CellObject>
py::Owned build(std::vector<std::string>&& texts, PyObject*) {
    return found_values(texts);
}
template <class CellObject, class T>
py::Owned build(Result<T>&& result, PyObject* subject) {
    if (!result) raise_error(result.error(), subject);
    return build<CellObject>(std::move(result).value(), subject);
}

// --- the shape of a core operation --------------------------------------------------------

// Op(Subject, Ps...) where Subject is what the entry kind reaches (Snapshot, SheetContent),
// or Op(Ps..., CellList).
template <class F>
struct Operation;
template <class R, class... Ps>
struct Operation<R (*)(Ps...)> {
    using Return = R;
    using Params = std::tuple<Ps...>;
    static constexpr std::size_t arity = sizeof...(Ps);
};

template <class Tuple>
struct Split;  // first and rest of a parameter list
template <class P, class... Ps>
struct Split<std::tuple<P, Ps...>> {
    using First = P;
    using Rest = std::tuple<Ps...>;
};
template <class Tuple>
struct Init;  // all but the last of a parameter list
template <class... Ps>
struct Init<std::tuple<Ps...>> {
    template <std::size_t... Is>
    static auto pick(std::index_sequence<Is...>) -> std::tuple<std::tuple_element_t<Is, std::tuple<Ps...>>...>;
    using Type = decltype(pick(std::make_index_sequence<sizeof...(Ps) - 1>{}));
    using Last = std::tuple_element_t<sizeof...(Ps) - 1, std::tuple<Ps...>>;
};

template <class Params>
struct Taker;
template <class... Ps>
struct Taker<std::tuple<Ps...>> {
    static auto take(const py::Args& args) { return take_all<Ps...>(args, std::index_sequence_for<Ps...>{}); }
};

template <auto Op, class Subject>
constexpr bool takes_subject_first() {
    using Params = typename Operation<decltype(Op)>::Params;
    if constexpr (std::tuple_size_v<Params> == 0) {
        return false;
    } else {
        return std::is_same_v<typename Split<Params>::First, const Subject&>;
    }
}

template <auto Op>
constexpr bool takes_cells_last() {
    using Params = typename Operation<decltype(Op)>::Params;
    if constexpr (std::tuple_size_v<Params> == 0) {
        return false;
    } else {
        return std::is_same_v<typename Init<Params>::Last, CellList>;
    }
}

// Calls Op on the subject: subject first, or its cell list (cells(), asked for only then)
// last.
template <auto Op, class Subject, class Cells, class Held>
auto call_on(const Subject& subject, Cells&& cells, Held& held) {
    if constexpr (takes_subject_first<Op, Subject>()) {
        return std::apply([&](auto&... values) { return Op(subject, values...); }, held);
    } else {
        static_assert(takes_cells_last<Op>(), "a search takes its subject first or a cell list last");
        return std::apply([&](auto&... values) { return Op(values..., cells()); }, held);
    }
}

// The Python-visible parameters of Op on a subject: those after the subject, or before the
// cell list.
template <auto Op, class Subject>
auto take_for(const py::Args& args) {
    using Params = typename Operation<decltype(Op)>::Params;
    if constexpr (takes_subject_first<Op, Subject>()) {
        return Taker<typename Split<Params>::Rest>::take(args);
    } else {
        return Taker<typename Init<Params>::Type>::take(args);
    }
}

// --- the three bodies ---------------------------------------------------------------------

template <auto Op>
py::Owned function_body(py::Args& args) {
    static_assert(takes_cells_last<Op>(), "a search function takes the cell list last");
    auto held = Taker<typename Operation<decltype(Op)>::Params>::take(args);
    auto result = py::allow_threads([&] { return std::apply(Op, held); });
    return build<ReadableCellObject>(std::move(result), args[0]);
}

template <auto Op>
py::Owned readable_body(ReadableSheetObject* self, py::Args& args) {
    auto held = take_for<Op, Snapshot>(args);
    const Snapshot& snapshot = *self->value;
    auto result = py::allow_threads([&] { return call_on<Op>(snapshot, [&] { return snapshot.cells(); }, held); });
    return build<ReadableCellObject>(std::move(result), args.size() > 0 ? args[0] : nullptr);
}

template <auto Op>
py::Owned sheet_body(SheetObject* self, py::Args& args) {
    auto held = take_for<Op, SheetContent>(args);
    auto result = self->value->read([&](const SheetContent& sheet) {
        return call_on<Op>(sheet, [&] { return sheet.ordered_cells(); }, held);
    });
    return build<CellObject>(std::move(result), args.size() > 0 ? args[0] : nullptr);
}

// --- text signatures ----------------------------------------------------------------------

namespace detail {

template <py::Text Sig>
consteval std::size_t open_at() {
    std::size_t i = 0;
    while (Sig.chars[i] != '(') ++i;
    return i;
}

template <py::Text Sig>
consteval bool no_parameters() {
    return Sig.chars[open_at<Sig>() + 1] == ')';
}

inline constexpr char kEnd[] = "\n--\n\n";

// The signature with the receiver or the cell list added, and the end marker:
//   "name(a, b)" -> "name($self, a, b)\n--\n\n"  (AfterOpen)
//   "name(a, b)" -> "name(a, b, cells)\n--\n\n"
template <py::Text Sig, bool AfterOpen>
consteval auto doc_with() {
    constexpr std::size_t length = sizeof(Sig.chars) - 1;
    constexpr bool empty = no_parameters<Sig>();
    constexpr std::string_view extra = AfterOpen ? (empty ? "$self" : "$self, ") : (empty ? "cells" : ", cells");
    constexpr std::size_t at = AfterOpen ? open_at<Sig>() + 1 : length - 1;
    constexpr std::size_t size = length + extra.size() + 5 + 1;
    char out[size]{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < at; ++i) out[n++] = Sig.chars[i];
    for (char c : extra) out[n++] = c;
    for (std::size_t i = at; i < length; ++i) out[n++] = Sig.chars[i];
    for (std::size_t i = 0; i < 5; ++i) out[n++] = kEnd[i];
    return py::Text<size>(out);
}

template <py::Text Sig>
inline constexpr auto kMethodDoc = doc_with<Sig, true>();
template <py::Text Sig>
inline constexpr auto kFunctionDoc = doc_with<Sig, false>();

}  // namespace detail

// --- the rows -----------------------------------------------------------------------------

template <py::Text Sig, auto Op>
PyMethodDef function() noexcept {
    static_assert(py::signature_of<detail::kFunctionDoc<Sig>>.parameter_count ==
                      static_cast<int>(Operation<decltype(Op)>::arity),
                  "the signature and the operation disagree on the parameters");
    return py::function<detail::kFunctionDoc<Sig>, &function_body<Op>>();
}

// A method: Op's parameters but its subject or cell list are the Python parameters.
template <py::Text Sig, auto Op, auto Body>
PyMethodDef method_row() noexcept {
    static_assert(py::signature_of<detail::kMethodDoc<Sig>>.parameter_count ==
                      static_cast<int>(Operation<decltype(Op)>::arity) - 1,
                  "the signature and the operation disagree on the parameters");
    return py::method<detail::kMethodDoc<Sig>, Body>();
}

template <py::Text Sig, auto Op>
PyMethodDef readable_method() noexcept {
    return method_row<Sig, Op, &readable_body<Op>>();
}

template <py::Text Sig, auto Op>
PyMethodDef sheet_method() noexcept {
    return method_row<Sig, Op, &sheet_body<Op>>();
}

}  // namespace tabulon::bindings::search
