// "Загрузка фото профиля": a picture chosen, checked before anything is
// sent (size, type, extension), cut to a square and sent as a large
// (250 × 250) and a small (50 × 50) JPEG.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Button, Modal } from 'antd';
import { useEffect, useRef, useState } from 'react';
import ReactCrop, { type PixelCrop } from 'react-image-crop';
import 'react-image-crop/dist/ReactCrop.css';
import { addAvatar } from '../api/upload';
import { showFailure, showToast } from '../shared/toast';
import { useTexts } from '../i18n';
import { keys } from '../live/queryKeys';
import { useFocusReturn } from '../shared/focus';
import { profileKeys } from './keys';
import { AVATAR_EXTENSIONS, AVATAR_LARGE, AVATAR_SMALL, avatarProblem, startCrop, type AvatarProblem } from './rules';
import { profileTexts } from './texts';

/** The crop of the picture as shown, in the picture's own pixels, scaled to `size` × `size`. */
function cut(image: HTMLImageElement, crop: PixelCrop, size: number, type: string): Promise<Blob> {
  const sx = image.naturalWidth / image.width;
  const sy = image.naturalHeight / image.height;
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  if (!ctx) return Promise.reject(new Error('no canvas'));
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, crop.x * sx, crop.y * sy, crop.width * sx, crop.height * sy, 0, 0, size, size);
  return new Promise((res, rej) => canvas.toBlob((b) => (b ? res(b) : rej(new Error('no picture'))), type, 1));
}

export default function AvatarDialog({ onClose, returnFocus }: { onClose: () => void; returnFocus?: HTMLElement | null }) {
  const t = useTexts(profileTexts);
  const qc = useQueryClient();
  const [open, setOpen] = useState(true);
  const [file, setFile] = useState<File | null>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [crop, setCrop] = useState<PixelCrop>();
  const [done, setDone] = useState<PixelCrop>();
  const [sending, setSending] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const image = useRef<HTMLImageElement>(null);
  const preview = useRef<HTMLCanvasElement>(null);
  const dragging = useRef<number | null>(null);
  useFocusReturn(open, returnFocus);

  useEffect(() => () => void (src && URL.revokeObjectURL(src)), [src]);

  // The preview follows the frame 100 ms after it stops.
  useEffect(() => {
    if (!done || !image.current || !preview.current) return;
    const timer = setTimeout(() => {
      const img = image.current;
      const canvas = preview.current;
      const ctx = canvas?.getContext('2d');
      if (!img || !canvas || !ctx) return;
      const side = Math.min(200, Math.round(done.width));
      canvas.width = side;
      canvas.height = side;
      const sx = img.naturalWidth / img.width;
      const sy = img.naturalHeight / img.height;
      ctx.drawImage(img, done.x * sx, done.y * sy, done.width * sx, done.height * sy, 0, 0, side, side);
    }, 100);
    return () => clearTimeout(timer);
  }, [done]);

  const problemText = (p: AvatarProblem) =>
    p.kind === 'size'
      ? t('avatar.tooLarge', { maxSize: p.maxSize, currentSize: p.currentSize })
      : p.kind === 'type'
        ? t('avatar.badType', { allowedFormats: p.allowedFormats })
        : t('avatar.badExtension', { allowedExtensions: p.allowedExtensions });

  const choose = (f: File | undefined) => {
    if (!f) return;
    const problem = avatarProblem(f);
    if (problem) {
      showToast({ kind: 'error', title: t('avatar.error'), description: problemText(problem) });
      if (chooser.current) chooser.current.value = '';
      return;
    }
    setFile(f);
    setCrop(undefined);
    setDone(undefined);
    setSrc(URL.createObjectURL(f));
  };

  const close = () => {
    // A drag of the frame that ends outside the dialog must not close it.
    if (dragging.current !== null && (dragging.current === 0 || Date.now() - dragging.current < 50)) return;
    if (sending) return;
    setOpen(false);
  };

  const upload = async () => {
    const img = image.current;
    if (!file || !img || !done) return;
    let large: Blob;
    let small: Blob;
    try {
      large = await cut(img, done, AVATAR_LARGE, 'image/jpeg');
      small = await cut(img, done, AVATAR_SMALL, 'image/jpeg');
    } catch {
      showToast({ kind: 'error', description: t('avatar.failed') });
      return;
    }
    setSending(true);
    try {
      await addAvatar({ large: new File([large], `cropped-${file.name}`, { type: 'image/jpeg' }), small: new File([small], `cropped-${file.name}`, { type: 'image/jpeg' }) });
    } catch (e) {
      void showFailure(e);
    } finally {
      setSending(false);
      setOpen(false);
      void readAnew(qc, profileKeys.all());
      void readAnew(qc, keys.profile);
    }
  };

  return (
    <Modal
      open={open}
      afterClose={onClose}
      title={t('avatar.title')}
      width={640}
      onCancel={close}
      className="zevu-avatar-dialog"
      footer={[
        <Button key="cancel" onClick={close} disabled={sending}>
          {t('avatar.cancel')}
        </Button>,
        <Button key="upload" type="primary" disabled={!done || sending} loading={sending} onClick={() => void upload()}>
          {t('avatar.upload')}
        </Button>,
      ]}
    >
      <input
        ref={chooser}
        type="file"
        accept={AVATAR_EXTENSIONS.map((e) => `.${e}`).join(',')}
        hidden
        aria-hidden
        tabIndex={-1}
        data-testid="avatar-file"
        onChange={(e) => choose(e.target.files?.[0])}
      />
      <Button onClick={() => chooser.current?.click()}>{t('avatar.choose')}</Button>
      {src ? (
        <div className="zevu-avatar-work">
          <ReactCrop
            crop={crop}
            aspect={1}
            keepSelection
            minWidth={50}
            onChange={(c) => setCrop(c)}
            onComplete={(c) => setDone(c)}
            onDragStart={() => (dragging.current = 0)}
            onDragEnd={() => (dragging.current = Date.now())}
          >
            <img
              ref={image}
              src={src}
              alt={file?.name ?? ''}
              style={{ maxHeight: 450 }}
              onLoad={(e) => {
                const img = e.currentTarget;
                const c = { unit: 'px' as const, ...startCrop(img.width, img.height) };
                setCrop(c);
                setDone(c);
              }}
            />
          </ReactCrop>
          <figure className="zevu-avatar-preview">
            <canvas ref={preview} aria-label={t('avatar.preview')} role="img" />
            <figcaption>{t('avatar.preview')}</figcaption>
          </figure>
        </div>
      ) : null}
    </Modal>
  );
}
