// WHATWG URL parser and serializer.
