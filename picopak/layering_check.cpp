// An empty unit: the layering check links a folder's library into a shared object.
