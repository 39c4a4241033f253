#include "vellum-py/iterator.hpp"

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"

#include <limits>

namespace vellum_py {
namespace {

using Iterator = PyImageSequenceIterator;

bind::PyResult<Iterator> iterator_new(bind::Ref im) {
    Iterator it;
    it.im = im;
    // Only the presence of `seek` is checked here; it is looked up again on
    // every step.
    bind::Ref seek = bind::Ref::steal(PyObject_GetAttrString(im.get(), "seek"));
    if (!seek) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return bind::raise(PyExc_AttributeError, "im must have seek method");
        }
        return bind::raised();
    }
    bind::Ref min_frame = bind::Ref::steal(PyObject_GetAttrString(im.get(), "_min_frame"));
    if (min_frame) {
        auto start = bind::FromPy<std::uint32_t>::convert(min_frame.get());
        if (!start) return bind::raised();
        it.position = *start;
    } else if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
    } else {
        return bind::raised();
    }
    return it;
}

bind::Ref iterator_iter(bind::SharedSelf<Iterator> self) { return bind::Ref::borrow(self.object); }

// Seeks `im` to the next frame and returns it; an EOFError from `seek` ends
// the iteration. Any other error leaves the position where it was.
bind::PyResult<bind::Ref> iterator_next(Iterator& self) {
    if (!self.im) return bind::raise(PyExc_StopIteration, "end of sequence");
    bind::Ref frame = bind::Ref::steal(PyLong_FromUnsignedLong(self.position));
    if (!frame) return bind::raised();
    bind::Ref result = bind::Ref::steal(PyObject_CallMethod(self.im.get(), "seek", "O", frame.get()));
    if (!result) {
        if (PyErr_ExceptionMatches(PyExc_EOFError)) {
            PyErr_Clear();
            return bind::raise(PyExc_StopIteration, "end of sequence");
        }
        return bind::raised();
    }
    if (self.position != std::numeric_limits<std::uint32_t>::max()) ++self.position;
    return self.im;
}

const bind::AddClass<Iterator> iterator_class{2};
const bind::AddMembers<Iterator> iterator_members{
    bind::constructor<&iterator_new>("im"),
    bind::unary_slot<Py_tp_iter, &iterator_iter>(),
    bind::unary_slot<Py_tp_iternext, &iterator_next>(),
};

}  // namespace
}  // namespace vellum_py
